import { Toaster } from "@/kit/toaster";

// Above the footer bar and above the prompt editor's buttons (the dialog
// ends 5 % of the window's height above its bottom edge, over a 56 px row of
// buttons): a toast lies over rows or the lower lines of a text, never over
// what is about to be pressed.
const ABOVE_THE_BUTTONS = "calc(5vh + 64px)";
// The welcome dialog's card reaches down to its "Get Started", where the
// toasts above would land; its top leaves room for one.
const ABOVE_THE_WELCOME = "16px";

/**
 * The launcher's toasts, centred above the buttons along its bottom edge, or
 * along its top edge while the welcome dialog is open.
 */
export function LauncherToaster({ welcomeOpen = false }: { welcomeOpen?: boolean }) {
  const offset = welcomeOpen ? { top: ABOVE_THE_WELCOME } : { bottom: ABOVE_THE_BUTTONS };
  return <Toaster position={welcomeOpen ? "top-center" : "bottom-center"} offset={offset} mobileOffset={offset} />;
}
