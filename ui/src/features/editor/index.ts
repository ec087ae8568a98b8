// The prompt editor: the dialog and the launcher's operations around it.
export { PromptEditor, type PromptEditorProps } from "./PromptEditor";
export type { EditorSource } from "./records";
export { type PromptEditorState, usePromptEditor } from "./use-prompt-editor";
