import { useEffect } from "react";

/**
 * While `active`, Shift+Tab anywhere in the window reaches only `onPress`:
 * the focus stays where it is and no other handler sees the key.
 */
export function useShiftTab(active: boolean, onPress: () => void): void {
  useEffect(() => {
    if (!active) return;
    const catchShiftTab = (event: KeyboardEvent) => {
      const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
      if (event.key !== "Tab" || !event.shiftKey || !plain) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onPress();
    };
    window.addEventListener("keydown", catchShiftTab, { capture: true });
    return () => window.removeEventListener("keydown", catchShiftTab, { capture: true });
  }, [active, onPress]);
}
