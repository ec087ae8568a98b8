import { useEffect, useEffectEvent } from "react";
import { isDialogOpen } from "../dialog-open";

export interface PanelKeyActions {
  clear: () => void;
  toggle: () => void;
  /** Copy and hide; false leaves the key alone (no result, or a run under way). */
  copy: () => boolean;
}

/**
 * The panel's page-wide keys (Ctrl or Cmd with N, E, or Shift and C). A key
 * the panel takes stops at the document, so the launcher's own key table,
 * which listens on the window, never sees it. Under an open dialog the keys
 * are the dialog's.
 */
export function usePanelKeys(actions: PanelKeyActions): void {
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || isDialogOpen()) return;
    const key = event.key.toLowerCase();
    let handled = false;
    if (key === "n") {
      actions.clear();
      handled = true;
    } else if (key === "e") {
      actions.toggle();
      handled = true;
    } else if (key === "c" && event.shiftKey) {
      handled = actions.copy();
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  });

  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);
}
