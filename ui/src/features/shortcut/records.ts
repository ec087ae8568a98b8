export interface PromptState {
  globalShortcut: string | null;
}

export interface BackendPromptState {
  global_shortcut: string | null;
}

export function toPromptState(state: BackendPromptState): PromptState {
  return { globalShortcut: state.global_shortcut };
}
