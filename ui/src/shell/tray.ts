// What the page may know of the tray icon, and the tray menu's quit for a
// desktop that shows no tray.
import { invoke } from "./bridge";

/** Whether the desktop shows the tray icon at all (a tray host or a system tray is there). */
export function isTrayShown(): Promise<boolean> {
  return invoke<boolean>("plugin:tray|has_host");
}

/** Ends the program at once, as the tray menu's "Quit Quillbeacon" does. */
export async function quitApp(): Promise<void> {
  await invoke("plugin:process|exit", { code: 0 });
}
