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
      // Under X, Shift+Tab arrives as ISO_Left_Tab, which WebKitGTK names
      // "Unidentified"; the key's code still says Tab.
      const tab = event.key === "Tab" || event.code === "Tab";
      if (!tab || !event.shiftKey || !plain) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onPress();
    };
    window.addEventListener("keydown", catchShiftTab, { capture: true });
    return () => window.removeEventListener("keydown", catchShiftTab, { capture: true });
  }, [active, onPress]);
}
