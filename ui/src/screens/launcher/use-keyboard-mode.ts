import { useCallback, useEffect, useRef, useState } from "react";

const POINTER_SLACK_PX = 5;

/**
 * While on, the result list ignores the pointer. Keys switch it on; moving
 * the mouse more than a few pixels from where it last counted switches it off.
 */
export function useKeyboardMode() {
  const [isKeyboardMode, setIsKeyboardMode] = useState(true);
  const reference = useRef({ x: 0, y: 0 });

  useEffect(() => {
    const onMouseMove = (event: MouseEvent) => {
      const { x, y } = reference.current;
      if (Math.abs(event.clientX - x) <= POINTER_SLACK_PX && Math.abs(event.clientY - y) <= POINTER_SLACK_PX) return;
      reference.current = { x: event.clientX, y: event.clientY };
      setIsKeyboardMode(false);
    };
    window.addEventListener("mousemove", onMouseMove);
    return () => window.removeEventListener("mousemove", onMouseMove);
  }, []);

  const enterKeyboardMode = useCallback(() => setIsKeyboardMode(true), []);
  return { isKeyboardMode, enterKeyboardMode };
}
