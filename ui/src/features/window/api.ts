import { run } from "@/shell/bridge";

/**
 * Gives the focus back to the application that was in front before the
 * launcher; with the showing a focus loss named, only while no later showing
 * has begun.
 */
export const restorePreviousApp = (timesShown?: number) =>
  run("restore_previous_app", timesShown === undefined ? undefined : { timesShown });
