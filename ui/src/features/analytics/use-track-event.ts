import { useMutation } from "@tanstack/react-query";
import { useCallback } from "react";
import { analyticsMutationKeys } from "./keys";
import { trackEvent } from "./api";

interface Report {
  eventName: string;
  properties: Record<string, unknown>;
}

async function sendReport({ eventName, properties }: Report): Promise<void> {
  console.log("[Analytics] Tracking event:", eventName, properties);
  await trackEvent(eventName, properties);
  console.log("[Analytics] Event tracked:", eventName);
}

/**
 * The usage-report call of every view: it returns at once, never retries and
 * never fails towards the caller; a failure is only logged.
 */
export function useTrackEvent(): (eventName: string, properties?: Record<string, unknown>) => void {
  const { mutate } = useMutation({
    mutationKey: analyticsMutationKeys.trackEvent,
    mutationFn: sendReport,
    retry: false,
    networkMode: "always",
    onError: (error, { eventName }) => console.error("[Analytics] Failed to track event:", eventName, error),
  });
  return useCallback((eventName, properties = {}) => mutate({ eventName, properties }), [mutate]);
}
