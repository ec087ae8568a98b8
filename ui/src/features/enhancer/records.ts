export const ENHANCER_STYLES = ["clarity", "detailed", "creative"] as const;
export type EnhancerStyle = (typeof ENHANCER_STYLES)[number];

export interface EnhancePromptRequest {
  prompt: string;
  mode: string;
  stylePrompt?: string;
}

export interface EnhancePromptResponse {
  text: string;
}

export function toEnhancerStyle(value: string): EnhancerStyle {
  return (ENHANCER_STYLES as readonly string[]).includes(value) ? (value as EnhancerStyle) : "clarity";
}
