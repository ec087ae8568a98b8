import { useEffect, useRef } from "react";

/**
 * A save by Ctrl+Enter closes the dialog while the keys may still be held:
 * their repeats must not reach what takes the focus next (the search list
 * would copy its selected prompt). A repeat does not always come marked as
 * one, so every Enter is held back until Enter is released, or until the
 * window loses the focus, after which its key-up never arrives. Returns the
 * call that arms the shield.
 */
export function useHeldSaveKeyShield(): () => void {
  const armed = useRef(false);
  useEffect(() => {
    const swallowHeld = (event: KeyboardEvent) => {
      if (!armed.current || event.key !== "Enter") return;
      event.preventDefault();
      event.stopPropagation();
    };
    const release = (event: KeyboardEvent) => {
      if (event.key === "Enter") armed.current = false;
    };
    const disarm = () => {
      armed.current = false;
    };
    window.addEventListener("keydown", swallowHeld, true);
    window.addEventListener("keyup", release, true);
    window.addEventListener("blur", disarm);
    return () => {
      window.removeEventListener("keydown", swallowHeld, true);
      window.removeEventListener("keyup", release, true);
      window.removeEventListener("blur", disarm);
    };
  }, []);
  return () => {
    armed.current = true;
  };
}
