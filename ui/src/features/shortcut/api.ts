import { invoke, run } from "@/shell/bridge";
import { type BackendPromptState, type PromptState, toPromptState } from "./records";

export async function getPromptState(): Promise<PromptState> {
  return toPromptState(await invoke<BackendPromptState>("get_prompt_state"));
}

export const setGlobalShortcut = (shortcut: string) => run("set_global_shortcut", { shortcut });

export const setShortcutRecordingState = (recording: boolean) =>
  run("set_shortcut_recording_state", { recording });
