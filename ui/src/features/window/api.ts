import { run } from "@/shell/bridge";

/** Gives the focus back to the application that was in front before the launcher. */
export const restorePreviousApp = () => run("restore_previous_app");

/**
 * Forgets that application: the user put the focus elsewhere. With the
 * showing a focus loss named, only while no later showing has begun.
 */
export const forgetPreviousApp = (timesShown?: number) =>
  run("forget_previous_app", timesShown === undefined ? undefined : { timesShown });
