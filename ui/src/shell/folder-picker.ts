// The shell's native folder picker.
import { invoke } from "./bridge";

/** Resolves with the chosen folder's absolute path, or null when nothing was chosen. */
export async function chooseFolder(): Promise<string | null> {
  const chosen = await invoke<unknown>("plugin:dialog|open", { options: { directory: true, multiple: false } });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}
