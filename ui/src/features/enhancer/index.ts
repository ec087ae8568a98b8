// The prompt enhancer: its style setting, the remote call, and the result
// view with its style choice.
export * from "./api";
export * from "./records";
export { enhancerModeQuery } from "./queries";
export { EnhancerResults, type EnhancerResultsHandle, type EnhancerResultsState } from "./EnhancerResults";
export { StyleSelect } from "./StyleSelect";
export { useEnhancePrompt } from "./use-enhance-prompt";
export { useEnhancerMode } from "./use-enhancer-mode";
