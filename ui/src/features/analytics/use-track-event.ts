import { MutationObserver, useQueryClient } from "@tanstack/react-query";
import { useCallback, useState } from "react";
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
 * never fails towards the caller; a failure is only logged. Each report is a
 * mutation that no view follows: a mutation hook would draw its view again as
 * each report starts and ends (the launcher, twice, after every search).
 */
export function useTrackEvent(): (eventName: string, properties?: Record<string, unknown>) => void {
  const queryClient = useQueryClient();
  const [reports] = useState(
    () =>
      new MutationObserver<void, unknown, Report>(queryClient, {
        mutationKey: analyticsMutationKeys.trackEvent,
        mutationFn: sendReport,
        retry: false,
        networkMode: "always",
        onError: (error, { eventName }) => console.error("[Analytics] Failed to track event:", eventName, error),
      }),
  );
  return useCallback(
    (eventName, properties = {}) => void reports.mutate({ eventName, properties }).catch(() => {}),
    [reports],
  );
}
