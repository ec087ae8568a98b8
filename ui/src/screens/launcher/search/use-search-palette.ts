import { type KeyboardEvent, type Ref, useImperativeHandle, useMemo, useState } from "react";
import type { EditorSource } from "@/features/editor";
import type { PromptItem } from "@/features/vault";
import { useEnhancerHint } from "../footer/enhancer-hint";
import { itemValue, promptIdOf } from "./item-value";
import type { ResultRow, SelectTrigger } from "./result-row";
import { CREATE_SUGGESTION_ID } from "./StatusCards";
import { type PagingOptions, usePaletteScroll } from "./use-palette-scroll";
import { usePaletteSelection } from "./use-palette-selection";
import { useRowMenu } from "./use-row-menu";

export interface SearchPaletteHandle {
  toggleSelectedContextMenu: () => void;
}

export interface SearchPaletteOptions extends PagingOptions {
  query: string;
  hasQuery: boolean;
  results: readonly ResultRow[];
  /** The rows on screen still belong to an earlier query. */
  isShowingPreviousRows: boolean;
  /** A search has answered (see useLauncherSearch). */
  answered: boolean;
  searchError: string | null;
  hasPrompts: boolean;
  onSelectPrompt: (prompt: PromptItem, options: { trigger: SelectTrigger }) => void;
  onCreatePrompt: (source: EditorSource) => void;
  onDeletePrompt: (prompt: PromptItem, options: { source: "context_menu" }) => void;
  onModeToggle: () => void;
  ref?: Ref<SearchPaletteHandle>;
}

// Keys the command list acts on; from a menu or dialog drawn above the list
// they belong to that menu or dialog.
const LIST_KEYS = new Set(["Enter", "ArrowDown", "ArrowUp", "Home", "End"]);

/**
 * The search palette's state: the selected item (a row, or the create
 * suggestion of an empty library), the row menu, the delete confirmation,
 * the primary action, the list's keys and its scrolling.
 */
export function useSearchPalette(options: SearchPaletteOptions) {
  const { query, hasQuery, results, searchError, hasPrompts, isShowingPreviousRows, answered } = options;
  // No rows yet for the first search, or for a blank query after one that
  // found nothing: neither the welcome nor "No matches" is true yet.
  const awaitingRows = !hasPrompts && searchError === null && (!answered || (isShowingPreviousRows && !hasQuery));
  const emptyLibrary = !hasPrompts && !hasQuery && searchError === null && !awaitingRows;
  const itemValues = useMemo(
    () => (emptyLibrary ? [CREATE_SUGGESTION_ID] : results.map((row) => itemValue(row.prompt.id))),
    [emptyLibrary, results],
  );

  const { selected, setSelected, moveSelection } = usePaletteSelection(itemValues, query, isShowingPreviousRows);
  const menu = useRowMenu(results);
  const [pendingDelete, setPendingDelete] = useState<PromptItem | null>(null);
  const { showBadge, dismissShown } = useEnhancerHint(hasPrompts);
  const { viewport, loadMoreNearEnd } = usePaletteScroll(query, results, options);

  const selectedPromptId = selected !== "" && !emptyLibrary ? promptIdOf(selected) : null;
  const toggleSelectedContextMenu = () => menu.toggleMenu(selectedPromptId ?? results[0]?.prompt.id ?? null);
  useImperativeHandle(options.ref, () => ({ toggleSelectedContextMenu }));

  const runPrimary = () => {
    if (emptyLibrary) {
      options.onCreatePrompt("default_suggestion");
      return;
    }
    const row = results.find((candidate) => candidate.prompt.id === selectedPromptId) ?? results[0];
    if (row !== undefined) options.onSelectPrompt(row.prompt, { trigger: "keyboard" });
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.defaultPrevented) return;
    if (!event.currentTarget.contains(event.target as Node)) {
      if (LIST_KEYS.has(event.key)) event.preventDefault();
      return;
    }
    // A button inside the list's root (New prompt) keeps its keys: Enter
    // presses it, as the list would take Enter for the selected row.
    if (event.target instanceof HTMLButtonElement && LIST_KEYS.has(event.key)) {
      event.preventDefault();
      if (event.key === "Enter") event.target.click();
      return;
    }
    // The list's own Control bindings are off (Ctrl+N and Ctrl+K belong to
    // the launcher's keys); Ctrl+J and Ctrl+P still move the selection.
    const letter = event.key.toLowerCase();
    if (event.ctrlKey && !event.metaKey && !event.altKey && (letter === "j" || letter === "p")) {
      event.preventDefault();
      moveSelection(letter === "j" ? 1 : -1);
    }
  };

  const confirmDelete = () => {
    const prompt = pendingDelete;
    setPendingDelete(null);
    if (prompt !== null) options.onDeletePrompt(prompt, { source: "context_menu" });
  };

  const toggleMode = () => {
    dismissShown();
    options.onModeToggle();
  };

  return {
    awaitingRows,
    emptyLibrary,
    selected,
    setSelected,
    primaryDisabled: itemValues.length === 0,
    runPrimary,
    onListKeyDown,
    menu,
    toggleSelectedContextMenu,
    pendingDelete,
    requestDelete: setPendingDelete,
    cancelDelete: () => setPendingDelete(null),
    confirmDelete,
    showBadge,
    toggleMode,
    viewport,
    loadMoreNearEnd,
  };
}
