import { useMutation } from "@tanstack/react-query";
import { enhancePrompt } from "./api";
import { enhancerMutationKeys } from "./keys";

/** A remote call: it waits while the web view reports itself offline. */
export function useEnhancePrompt() {
  return useMutation({
    mutationKey: enhancerMutationKeys.enhancePrompt,
    mutationFn: enhancePrompt,
    networkMode: "online",
  });
}
