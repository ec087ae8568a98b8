import { type PromptItem, type VaultFile, toPromptItem } from "@/features/vault";
import { type TextSegment, parseMarkedText, refineHighlights } from "./highlight";

/** How a row was chosen, as the usage report names it. */
export type SelectTrigger = "keyboard" | "pointer";

/** One drawn row of the result list. */
export interface ResultRow {
  prompt: PromptItem;
  titleSegments: TextSegment[];
  bodySegments: TextSegment[];
  hasBody: boolean;
}

export function toResultRow(file: VaultFile, words: readonly string[]): ResultRow {
  return {
    prompt: toPromptItem(file),
    titleSegments: refineHighlights(parseMarkedText(file.title), words),
    bodySegments: refineHighlights(parseMarkedText(file.bodyPreview), words),
    hasBody: file.bodyPreview.trim() !== "",
  };
}

interface RowSource {
  file: VaultFile;
  words: string;
}

// What each row was built from, to tell whether a new result draws the same.
const sources = new WeakMap<ResultRow, RowSource>();

const sameFile = (a: VaultFile, b: VaultFile) =>
  (Object.keys(a) as (keyof VaultFile)[]).every((key) => a[key] === b[key]);

/**
 * The rows of `files`, each one of `previous` again where its result and the
 * words are unchanged: a row keeps its identity, so the list does not draw it
 * again (a refetch, a further page, a favourite elsewhere in the list).
 */
export function toResultRows(files: readonly VaultFile[], words: readonly string[], previous: readonly ResultRow[]) {
  const wordsKey = words.join("\n");
  const kept = new Map<string, ResultRow>();
  for (const row of previous) kept.set(row.prompt.id, row);
  return files.map((file) => {
    const old = kept.get(file.filePath);
    const source = old && sources.get(old);
    if (old && source && source.words === wordsKey && sameFile(source.file, file)) return old;
    const row = toResultRow(file, words);
    sources.set(row, { file, words: wordsKey });
    return row;
  });
}
