import { useLayoutEffect, useRef, useState } from "react";

/**
 * The palette's selected item: the first one after a new query and again
 * when that query's own rows arrive; otherwise the selected item stays while
 * it is shown. Moving steps through the items and wraps at both ends.
 */
export function usePaletteSelection(itemValues: readonly string[], query: string, isShowingPreviousRows: boolean) {
  const [selected, setSelected] = useState("");

  const seen = useRef({ query, isShowingPreviousRows });
  useLayoutEffect(() => {
    const queryChanged = seen.current.query !== query;
    const ownRowsArrived = seen.current.isShowingPreviousRows && !isShowingPreviousRows;
    seen.current = { query, isShowingPreviousRows };
    const first = itemValues[0] ?? "";
    setSelected((current) => {
      if (itemValues.length === 0) return "";
      if (queryChanged || ownRowsArrived || !itemValues.includes(current)) return first;
      return current;
    });
  }, [itemValues, query, isShowingPreviousRows]);

  const moveSelection = (step: 1 | -1) => {
    if (itemValues.length === 0) return;
    const at = itemValues.indexOf(selected);
    const next = at === -1 ? 0 : (at + step + itemValues.length) % itemValues.length;
    setSelected(itemValues[next] ?? "");
  };

  return { selected, setSelected, moveSelection };
}
