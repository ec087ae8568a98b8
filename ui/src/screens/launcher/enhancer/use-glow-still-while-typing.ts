import { type RefObject, useEffect } from "react";

/** How long after the last key the glow ring turns again. */
export const GLOW_REST_MS = 1000;

/**
 * Holds the enhancer's glow ring still while keys come. Its turning changes
 * a gradient over the whole window at every frame, so each frame repaints
 * the window: drawn without a GPU that took two thirds of the page's time,
 * and the input took a fifth of the keys a second the editor takes. The
 * ring stops on a key press anywhere in the page and turns again once no
 * key came for `GLOW_REST_MS`. The mark is set on `surface` directly: a
 * render of the launcher at each key would cost what is saved.
 */
export function useGlowStillWhileTyping(surface: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    const element = surface.current;
    if (!active || !element) return;
    let rest: ReturnType<typeof setTimeout> | undefined;
    const onKey = () => {
      element.dataset.glow = "still";
      clearTimeout(rest);
      rest = setTimeout(() => delete element.dataset.glow, GLOW_REST_MS);
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      clearTimeout(rest);
      delete element.dataset.glow;
    };
  }, [surface, active]);
}
