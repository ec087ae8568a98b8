// The prompt enhancer: its style setting and the remote call.
export * from "./api";
export * from "./records";
export { enhancerModeQuery } from "./queries";
export { useEnhancePrompt } from "./use-enhance-prompt";
export { useEnhancerMode } from "./use-enhancer-mode";
export { EnhancerPanel, type EnhancerPanelProps } from "./EnhancerPanel";
