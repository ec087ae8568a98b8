import { Toaster } from "@/kit/toaster";

/**
 * The settings window's toasts, at the top over the title bar's middle: the
 * sections' controls sit at the row ends, and the last one, Send Feedback,
 * along the bottom edge.
 */
export function SettingsToaster() {
  return <Toaster position="top-center" offset={{ top: 8 }} />;
}
