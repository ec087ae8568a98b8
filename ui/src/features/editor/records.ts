import type { PromptItem } from "@/features/vault";

/** Where the editor was opened from, as the usage report names it. */
export type EditorSource =
  | "toolbar_new_button"
  | "footer_new_button"
  | "default_suggestion"
  | "keyboard_shortcut"
  | "context_menu";

/** The prompt a new file starts from: no path, no texts, not a favourite. */
export const newPrompt = (): PromptItem => ({
  id: "",
  title: "",
  body: "",
  isFavorite: false,
  usageCount: 0,
  createdAt: 0,
  modifiedAt: 0,
  lastUsedAt: null,
});
