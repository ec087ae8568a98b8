import { useMutation } from "@tanstack/react-query";
import { enhancePrompt } from "@/commands/commands";
import { mutationKeys } from "./keys";

/** A remote call: it waits while the web view reports itself offline. */
export function useEnhancePrompt() {
  return useMutation({
    mutationKey: mutationKeys.enhancePrompt,
    mutationFn: enhancePrompt,
    networkMode: "online",
  });
}
