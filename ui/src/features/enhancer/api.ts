import { invoke, run } from "@/shell/bridge";
import { type EnhancePromptRequest, type EnhancePromptResponse, type EnhancerStyle, toEnhancerStyle } from "./records";

export async function getEnhancerMode(): Promise<EnhancerStyle> {
  return toEnhancerStyle(await invoke<string>("getEnhancerMode"));
}

export const setEnhancerMode = (mode: string) => run("setEnhancerMode", { mode });

export function enhancePrompt({ prompt, mode, stylePrompt }: EnhancePromptRequest): Promise<EnhancePromptResponse> {
  const args: Record<string, unknown> = { prompt, mode };
  if (stylePrompt) args.stylePrompt = stylePrompt;
  return invoke<EnhancePromptResponse>("enhance_prompt", args);
}
