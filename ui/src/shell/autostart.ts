// Launch-at-login calls, kept in their own chunk: only the views that show
// the setting load it.
import { invoke } from "./bridge";

export function isAutostartEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export async function enableAutostart(): Promise<void> {
  await invoke("plugin:autostart|enable");
}

export async function disableAutostart(): Promise<void> {
  await invoke("plugin:autostart|disable");
}
