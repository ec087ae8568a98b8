// The launcher's first-start dialogs and the update dialog.
export { MigrationDialog, type MigrationDialogProps } from "./MigrationDialog";
export { markOnboardingSeen, ONBOARDING_KEY, type OnboardingStatus, readOnboardingStatus } from "./onboarding";
export { UpdateDialog } from "./UpdateDialog";
export { WelcomeDialog, type WelcomeDialogProps } from "./WelcomeDialog";
