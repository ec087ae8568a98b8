import { type RefObject, useCallback } from "react";

type InputElement = HTMLInputElement | HTMLTextAreaElement;

/**
 * Focuses the launcher's text field on the next frame, its text selected
 * when asked; while the migration dialog is open the field gives the focus up
 * instead.
 */
export function useInputFocus(inputRef: RefObject<InputElement | null>, migrationOpen: boolean, onFocused: () => void) {
  return useCallback(
    (selectText: boolean) => {
      const input = inputRef.current;
      if (input === null) return;
      if (migrationOpen) {
        input.blur();
        return;
      }
      const focus = () => {
        input.focus({ preventScroll: true });
        if (selectText) input.select();
        onFocused();
      };
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(focus);
      else focus();
    },
    [inputRef, migrationOpen, onFocused],
  );
}
