// The first start: the welcome dialog, the one-time migration dialog and
// whether the welcome was seen.
export { MigrationDialog, type MigrationDialogProps } from "./MigrationDialog";
export { markOnboardingSeen, ONBOARDING_KEY, type OnboardingStatus, readOnboardingStatus } from "./onboarding-status";
export { WelcomeDialog, type WelcomeDialogProps } from "./WelcomeDialog";
