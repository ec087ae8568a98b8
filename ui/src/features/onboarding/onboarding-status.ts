import { readStoredValue, storeValue } from "@/lib/web-storage";

export const ONBOARDING_KEY = "quillbeacon.onboarding.completed";

export type OnboardingStatus = "seen" | "unseen";

/** Storage that cannot be reached counts as seen: the welcome never traps the user. */
export function readOnboardingStatus(): OnboardingStatus {
  const stored = readStoredValue(ONBOARDING_KEY);
  if (!stored.readable) {
    console.error("Unable to access localStorage:", stored.error);
    return "seen";
  }
  return stored.value === "true" ? "seen" : "unseen";
}

export function markOnboardingSeen(): void {
  const outcome = storeValue(ONBOARDING_KEY, "true");
  if (!outcome.stored) console.error("Failed to persist onboarding state:", outcome.error);
}
