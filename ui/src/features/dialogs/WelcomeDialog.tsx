import type { AppMode } from "@/features/app-mode";

export interface WelcomeDialogProps {
  open: boolean;
  /** Called with the chosen mode on "Get Started". */
  onSelectMode: (mode: AppMode) => void;
  /** Closes the dialog, stores the flag and reports the completion. */
  onComplete: () => void;
}

/** The first-start dialog (shortcut, mode, launch at login). */
export function WelcomeDialog(_props: WelcomeDialogProps) {
  return null;
}
