/** Placeholder for the update check and its dialog, which render nothing yet. */
export function UpdateDialog() {
  return null;
}
