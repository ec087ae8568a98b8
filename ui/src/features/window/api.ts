import { run } from "@/shell/bridge";

/** Gives the focus back to the application that was in front before the launcher. */
export const restorePreviousApp = () => run("restore_previous_app");
