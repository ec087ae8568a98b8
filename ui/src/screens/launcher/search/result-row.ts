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
