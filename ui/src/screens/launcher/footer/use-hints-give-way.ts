import { useLayoutEffect, useRef } from "react";

/**
 * The footer's key caps give way first when its row does not fit: whenever
 * the row's width or what it holds changes, the hints are shown, the row is
 * measured, and they are hidden again while it overflows. It all happens
 * between layout and paint, so no frame shows a cut-off control. Returns the
 * ref for the row, which carries `data-hints-hidden` while they are hidden.
 */
export function useHintsGiveWay<Row extends HTMLElement>() {
  const rowRef = useRef<Row>(null);
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (row === null) return;
    const fit = () => {
      delete row.dataset.hintsHidden;
      if (row.scrollWidth > row.clientWidth) row.dataset.hintsHidden = "";
    };
    fit();
    const resized = new ResizeObserver(fit);
    resized.observe(row);
    // Not the row's attributes: the hiding itself must not start a new fit.
    const changed = new MutationObserver(fit);
    changed.observe(row, { subtree: true, childList: true, characterData: true });
    return () => {
      resized.disconnect();
      changed.disconnect();
    };
  }, []);
  return rowRef;
}
