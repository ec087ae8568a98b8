import { useMutation } from "@tanstack/react-query";
import { enhancePrompt } from "./api";
import { enhancerMutationKeys } from "./keys";

/**
 * A remote call that never waits for the web view to believe it is online:
 * the backend's time-outs bound it.
 */
export function useEnhancePrompt() {
  return useMutation({
    mutationKey: enhancerMutationKeys.enhancePrompt,
    mutationFn: enhancePrompt,
    networkMode: "always",
  });
}
