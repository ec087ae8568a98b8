import { useEffect, useLayoutEffect, useRef } from "react";
import { isDialogOpen } from "./dialog-open";
import { type LauncherKeyAction, type LauncherKeySwitches, decideLauncherKey } from "./launcher-keys";

export type LauncherKeyHandlers = Record<LauncherKeyAction, () => void>;

/**
 * Installs the key table on the page's window (bubbling phase, so fields,
 * dialogs and menus have handled the key first), once for the page's life;
 * every press sees the current handlers and switches. While a dialog is
 * open none of the table acts: its keys, Tab and Shift+Tab among them, are
 * the dialog's.
 */
export function useLauncherKeys(handlers: LauncherKeyHandlers, switches: LauncherKeySwitches): void {
  const latest = useRef({ handlers, switches });
  useLayoutEffect(() => {
    latest.current = { handlers, switches };
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isDialogOpen()) return;
      const { action, preventDefault } = decideLauncherKey(event, latest.current.switches);
      if (action === null) return;
      if (preventDefault) event.preventDefault();
      latest.current.handlers[action]();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
