export const analyticsMutationKeys = {
  trackEvent: ["analytics", "trackEvent"],
} as const;
