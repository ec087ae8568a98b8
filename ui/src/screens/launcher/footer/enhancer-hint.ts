import { useCallback, useEffect, useState } from "react";
import { readStoredValue, storeValue } from "@/lib/web-storage";

export const ENHANCER_INTRO_KEY = "quillbeacon.enhancer-intro-v1";
const DISMISSED = "dismissed";

function hintWanted(hasRows: boolean): boolean {
  if (!hasRows) return false;
  const stored = readStoredValue(ENHANCER_INTRO_KEY);
  return stored.readable && stored.value !== DISMISSED;
}

/**
 * The "NEW" mark on the search mode's toggle: shown over a non-empty list
 * until the user clicks the toggle while it is shown, also across restarts.
 */
export function useEnhancerHint(hasRows: boolean) {
  const [showBadge, setShowBadge] = useState(() => hintWanted(hasRows));

  useEffect(() => setShowBadge(hintWanted(hasRows)), [hasRows]);

  /** For the toggle's click: only a shown mark is dismissed; a failing write is ignored. */
  const dismissShown = useCallback(() => {
    if (!showBadge) return;
    storeValue(ENHANCER_INTRO_KEY, DISMISSED);
    setShowBadge(false);
  }, [showBadge]);

  return { showBadge, dismissShown };
}
