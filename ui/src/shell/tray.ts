// What the page may know of the tray icon.
import { invoke } from "./bridge";

/** Whether the desktop shows the tray icon at all (a tray host or a system tray is there). */
export function isTrayShown(): Promise<boolean> {
  return invoke<boolean>("plugin:tray|has_host");
}
