/** Where the editor was opened from, as the usage report names it. */
export type EditorSource =
  | "toolbar_new_button"
  | "footer_new_button"
  | "default_suggestion"
  | "keyboard_shortcut"
  | "context_menu";
