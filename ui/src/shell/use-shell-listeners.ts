import { type DependencyList, useEffect } from "react";
import { type Unlisten, removeWhenRegistered } from "./events";

/**
 * Registers a view's listeners when it mounts (and again when `deps` change)
 * and removes them together when it goes away.
 */
export function useShellListeners(register: () => readonly Promise<Unlisten>[], deps: DependencyList): void {
  useEffect(() => {
    const registrations = register();
    return () => removeWhenRegistered(registrations);
  }, deps);
}
