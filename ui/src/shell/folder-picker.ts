// The shell's native folder picker.
import { invoke } from "./bridge";

/**
 * Resolves with the chosen folder's absolute path, or null when nothing was
 * chosen. The picker opens at `startFolder`, or at the home folder.
 */
export async function chooseFolder(startFolder: string | null = null): Promise<string | null> {
  const options = { directory: true, multiple: false, ...(startFolder === null ? {} : { defaultPath: startFolder }) };
  const chosen = await invoke<unknown>("plugin:dialog|open", { options });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}
