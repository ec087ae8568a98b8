// The migration dialog's counted lines.

const prompts = (count: number) => (count === 1 ? "prompt" : "prompts");

/** "12 prompts will be migrated"; "Your prompts ..." while the count is unknown. */
export function countLine(count: number | undefined): string {
  return count === undefined ? "Your prompts will be migrated" : `${count} ${prompts(count)} will be migrated`;
}

export function successLine(successCount: number, failedCount: number): string {
  const failed = failedCount > 0 ? `, ${failedCount} failed` : "";
  return `${successCount} ${prompts(successCount)} migrated successfully${failed}. The app will refresh to load your prompts.`;
}

/** After a migration whose folder could not become the vault. */
export function folderErrorLine(folder: string, error: string): string {
  return `The prompts are in ${folder}, but it could not be made the vault (${error}), so they will not show yet. Choose it under Vault Folder in Settings.`;
}
