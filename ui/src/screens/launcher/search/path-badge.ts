// The badge of a result row: where its file lies in the vault.

const forwardSlashes = (path: string) => path.replaceAll("\\", "/");

/** The file's path relative to the vault folder (prompt ids normally already are). */
export function relativeVaultPath(filePath: string, vaultFolder: string | null | undefined): string {
  if (filePath === "") return "";
  if (!vaultFolder) return filePath;
  const path = forwardSlashes(filePath);
  const folder = forwardSlashes(vaultFolder).replace(/\/$/, "");
  if (path.startsWith(`${folder}/`)) return path.slice(folder.length + 1);
  if (path.startsWith(folder)) return path.slice(folder.length).replace(/^\//, "");
  return path;
}

/** At most the last two parts of the path, "…/" in front when more were cut. */
export function pathBadge(relativePath: string): string {
  const parts = forwardSlashes(relativePath)
    .split("/")
    .filter((part) => part !== "");
  if (parts.length > 2) return `…/${parts.slice(-2).join("/")}`;
  return parts.join("/") || relativePath;
}
