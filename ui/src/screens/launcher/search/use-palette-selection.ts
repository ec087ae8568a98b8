import { useState } from "react";

/**
 * The palette's selected item: the first one after a new query and again
 * when that query's own rows arrive; otherwise the selected item stays while
 * it is shown. Moving steps through the items and wraps at both ends.
 *
 * The selection follows the items in the render that brings them, not in an
 * effect after it: the palette's rows are then drawn once per change, not a
 * second time for the selection.
 */
export function usePaletteSelection(itemValues: readonly string[], query: string, isShowingPreviousRows: boolean) {
  const [selected, setSelected] = useState(() => itemValues[0] ?? "");
  const [seen, setSeen] = useState({ itemValues, query, isShowingPreviousRows });

  if (seen.itemValues !== itemValues || seen.query !== query || seen.isShowingPreviousRows !== isShowingPreviousRows) {
    const queryChanged = seen.query !== query;
    const ownRowsArrived = seen.isShowingPreviousRows && !isShowingPreviousRows;
    setSeen({ itemValues, query, isShowingPreviousRows });
    const first = itemValues[0] ?? "";
    const next =
      itemValues.length === 0 ? "" : queryChanged || ownRowsArrived || !itemValues.includes(selected) ? first : selected;
    if (next !== selected) setSelected(next);
  }

  const moveSelection = (step: 1 | -1) => {
    if (itemValues.length === 0) return;
    const at = itemValues.indexOf(selected);
    const next = at === -1 ? 0 : (at + step + itemValues.length) % itemValues.length;
    setSelected(itemValues[next] ?? "");
  };

  return { selected, setSelected, moveSelection };
}
