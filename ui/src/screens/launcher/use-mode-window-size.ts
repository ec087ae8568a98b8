import { useCallback, useEffect, useRef } from "react";
import type { AppMode } from "@/features/app-mode";
import { animateWindowSize, readWindowSize, setWindowSize } from "@/features/window";
import type { Size } from "@/shell/windows";

export const MODE_SIZES: Record<AppMode, Size> = {
  search: { width: 720, height: 680 },
  enhancer: { width: 720, height: 320 },
};

/**
 * The window's size per mode: leaving a mode remembers the size it had,
 * entering one eases to the size remembered for it (`modeRead`: the stored
 * mode has been read). The welcome dialog holds the window at the search
 * size while it is open.
 */
export function useModeWindowSize(mode: AppMode, modeRead: boolean, welcomeOpen: boolean) {
  const remembered = useRef<Record<AppMode, Size>>({ ...MODE_SIZES });
  // The first mode read after start counts as a change from search, but the
  // window's size then is the one the backend restored for the stored mode,
  // not a size of the search mode's.
  const sized = useRef<AppMode>("search");
  const readBefore = useRef(false);

  useEffect(() => {
    const firstRead = !readBefore.current;
    readBefore.current ||= modeRead;
    const left = sized.current;
    if (left === mode) return;
    sized.current = mode;
    if (welcomeOpen) return;
    void readWindowSize().then((size) => {
      if (size === null) return;
      if (!firstRead) remembered.current[left] = size;
      void animateWindowSize(remembered.current[mode]);
    });
  }, [mode, modeRead, welcomeOpen]);

  const welcomeWasOpen = useRef(false);
  useEffect(() => {
    if (welcomeOpen) void setWindowSize(MODE_SIZES.search);
    else if (welcomeWasOpen.current) void setWindowSize(remembered.current[mode]);
    welcomeWasOpen.current = welcomeOpen;
    // The mode is read when the dialog opens or closes, not followed.
  }, [welcomeOpen]);

  const resetSize = useCallback(() => {
    remembered.current[mode] = { ...MODE_SIZES[mode] };
    void setWindowSize(MODE_SIZES[mode]);
  }, [mode]);

  return { resetSize };
}
