import { type Ref, type RefObject, memo, useCallback, useImperativeHandle, useRef } from "react";
import type { EditorSource } from "@/features/editor";
import type { PromptItem } from "@/features/vault";
import { usePromptActions } from "../use-prompt-actions";
import type { SelectTrigger } from "./result-row";
import { SearchPalette } from "./SearchPalette";
import { useLauncherSearch } from "./use-launcher-search";
import type { SearchPaletteHandle } from "./use-search-palette";

type Track = (eventName: string, properties: Record<string, unknown>) => void;

/** What the launcher asks of its search: the copy flow's steps and the row menu's key. */
export interface LauncherSearchHandle extends SearchPaletteHandle {
  clearQuery: () => void;
  /** The prompt's body is on the clipboard: usage count and report. */
  noteCopied: (prompt: PromptItem, trigger: SelectTrigger) => void;
  /** How many rows are shown now. */
  promptCount: () => number;
}

export interface LauncherSearchProps {
  /** The search mode is on; otherwise the query and its rows are kept, not drawn. */
  shown: boolean;
  track: Track;
  ref: Ref<LauncherSearchHandle>;
  inputRef: RefObject<HTMLInputElement | HTMLTextAreaElement | null>;
  disablePointerSelection: boolean;
  copiedPromptId: string | null;
  onSelectPrompt: (prompt: PromptItem, trigger: SelectTrigger) => void;
  onCreatePrompt: (source: EditorSource) => void;
  onEditPrompt: (source: "context_menu", prompt: PromptItem) => void;
  onOpenSettings: () => void;
  onModeToggle: () => void;
}

/**
 * The launcher's query, its rows and the actions on them. The query lives
 * here rather than in the launcher, so a keystroke and its reply draw the
 * palette alone, not the window, dialogs and toasts around it.
 */
export const LauncherSearch = memo(function LauncherSearch({ shown, track, ref, ...props }: LauncherSearchProps) {
  const { onSelectPrompt, onEditPrompt } = props;
  const search = useLauncherSearch(track);
  const actions = usePromptActions(search.query, search.shownIds, track);
  const palette = useRef<SearchPaletteHandle>(null);
  useImperativeHandle(ref, () => ({
    clearQuery: search.clearQuery,
    noteCopied: actions.onCopied,
    promptCount: () => search.results.length,
    toggleSelectedContextMenu: () => palette.current?.toggleSelectedContextMenu(),
  }));

  // The palette is passed over when nothing it shows changed: a keystroke
  // renders this component twice (the prompt actions follow the query).
  const selectPrompt = useCallback(
    (prompt: PromptItem, { trigger }: { trigger: SelectTrigger }) => onSelectPrompt(prompt, trigger),
    [onSelectPrompt],
  );
  const editPrompt = useCallback(
    (prompt: PromptItem, { source }: { source: "context_menu" }) => onEditPrompt(source, prompt),
    [onEditPrompt],
  );

  if (!shown) return null;
  return (
    <SearchPalette
      ref={palette}
      query={search.query}
      hasQuery={search.hasQuery}
      onQueryChange={search.changeQuery}
      inputRef={props.inputRef}
      results={search.results}
      isShowingPreviousRows={search.isShowingPreviousRows}
      answered={search.answered}
      rowsQuery={search.rowsQuery}
      searchError={search.searchError}
      disablePointerSelection={props.disablePointerSelection}
      copiedPromptId={props.copiedPromptId}
      hasPrompts={search.results.length > 0}
      onSelectPrompt={selectPrompt}
      onCreatePrompt={props.onCreatePrompt}
      onEditPrompt={editPrompt}
      onDeletePrompt={actions.onDeletePrompt}
      onToggleFavorite={actions.onToggleFavorite}
      onOpenSettings={props.onOpenSettings}
      onModeToggle={props.onModeToggle}
      onLoadMore={search.loadMore}
      hasMore={search.hasMore}
      isFetching={search.isFetching}
    />
  );
});
