import { Toaster } from "@/kit/toaster";

// Above the footer bar and above the prompt editor's buttons (the dialog
// ends 5 % of the window's height above its bottom edge, over a 56 px row of
// buttons): a toast lies over rows or the lower lines of a text, never over
// what is about to be pressed.
const ABOVE_THE_BUTTONS = "calc(5vh + 64px)";

/** The launcher's toasts, centred above the buttons along its bottom edge. */
export function LauncherToaster() {
  return (
    <Toaster
      position="bottom-center"
      offset={{ bottom: ABOVE_THE_BUTTONS }}
      mobileOffset={{ bottom: ABOVE_THE_BUTTONS }}
    />
  );
}
