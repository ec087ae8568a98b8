import { run } from "@/shell/bridge";

/** Holds the quit while this page has typed text that quitting would lose, or lets it go. */
export const holdQuit = (held: boolean) => run("hold_quit", { held });

/**
 * Quits as the tray's "Quit Quillbeacon" does: a page that holds the quit
 * is asked first. The program may end before it answers.
 */
export const quitApp = () => run("quit_app");
