// The system clipboard, written by the shell (the page's own clipboard API
// would need a user gesture the launcher's keys do not always give).
import { run } from "./bridge";

/** Puts `text` on the clipboard; rejects with the shell's error. */
export const writeClipboardText = (text: string) => run("plugin:clipboard-manager|write_text", { text });
