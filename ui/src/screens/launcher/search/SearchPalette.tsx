import { Command as CommandPrimitive } from "cmdk";
import { PlusIcon } from "lucide-react";
import { type RefObject, memo, useMemo } from "react";
import type { PromptItem } from "@/features/vault";
import { cn } from "@/kit/cn";
import { ScrollArea } from "@/kit/scroll-area";
import { DeletePromptDialog } from "./DeletePromptDialog";
import { PaletteFooter } from "./PaletteFooter";
import { ResultList } from "./ResultList";
import { CREATE_SUGGESTION_ID, CreateSuggestion, SearchFailedCard, WelcomeCard } from "./StatusCards";
import { useLatestHandler } from "./use-latest-handler";
import { type SearchPaletteOptions, useSearchPalette } from "./use-search-palette";

type Source = { source: "context_menu" };

export interface SearchPaletteProps extends SearchPaletteOptions {
  onQueryChange: (query: string) => void;
  inputRef: RefObject<HTMLInputElement | HTMLTextAreaElement | null>;
  /** The query whose rows are on screen (marked on the palette for tests and benchmarks). */
  rowsQuery: string;
  disablePointerSelection: boolean;
  copiedPromptId: string | null;
  onEditPrompt: (prompt: PromptItem, options: Source) => void;
  onToggleFavorite: (prompt: PromptItem, options: Source) => void;
  onOpenSettings: () => void;
}

/**
 * WebKit draws the first key typed into a field that editing left empty in
 * a frame of 10 to 30 ms, against 2 ms for a field a script emptied, and that
 * frame holds back the key's rows: the emptied field is filled and emptied
 * again by script. Its value stays empty; the field keeps no undo to lose.
 */
function refillEmptiedField(field: HTMLInputElement | HTMLTextAreaElement | null) {
  if (field === null || field.value !== "") return;
  field.value = " ";
  field.value = "";
}

export const SearchPalette = memo(function SearchPalette(props: SearchPaletteProps) {
  const { query, hasQuery, results, searchError } = props;
  const palette = useSearchPalette(props);
  // The list, the footer and the dialog are drawn again only when what they
  // show changes: their handlers keep their identity while the user types.
  const onSelectPrompt = useLatestHandler(props.onSelectPrompt);
  const onEditPrompt = useLatestHandler(props.onEditPrompt);
  const onToggleFavorite = useLatestHandler(props.onToggleFavorite);
  const onOpenSettings = useLatestHandler(props.onOpenSettings);
  const onModeToggle = useLatestHandler(palette.toggleMode);
  const onNew = useLatestHandler(() => props.onCreatePrompt("footer_new_button"));
  const onOptions = useLatestHandler(palette.toggleSelectedContextMenu);
  const onPrimary = useLatestHandler(palette.runPrimary);
  const onCancelDelete = useLatestHandler(palette.cancelDelete);
  const onConfirmDelete = useLatestHandler(palette.confirmDelete);
  const focusQueryField = useLatestHandler((event: Event) => {
    event.preventDefault();
    props.inputRef.current?.focus({ preventScroll: true });
  });
  // The list is drawn again only when what it shows changes, not at every
  // keystroke (the element stays the same, so React passes over it).
  const loadMoreNearEnd = useLatestHandler(palette.loadMoreNearEnd);
  const runSuggestion = useLatestHandler(() => props.onCreatePrompt("default_suggestion"));
  const changeQuery = (next: string) => {
    props.onQueryChange(next);
    if (next === "") refillEmptiedField(props.inputRef.current);
  };
  const { awaitingRows, emptyLibrary, viewport, requestDelete } = palette;
  const { openMenuId, menuCommand, setOpenMenuId } = palette.menu;
  const { disablePointerSelection, copiedPromptId } = props;
  const body = useMemo(
    () => (
      <ScrollArea
        type="always"
        className="min-h-0 flex-1"
        viewportClassName="scroll-smooth"
        viewportRef={viewport}
        onViewportScroll={loadMoreNearEnd}
      >
        <CommandPrimitive.List label="Prompts">
          {searchError !== null ? (
            <SearchFailedCard message={searchError} />
          ) : awaitingRows ? null : emptyLibrary ? (
            <div className="p-3">
              <WelcomeCard />
              <CommandPrimitive.Item
                value={CREATE_SUGGESTION_ID}
                onSelect={runSuggestion}
                className="flex cursor-default rounded-xl border border-border-subtle bg-glass-2 px-4 py-3 outline-none data-[selected=true]:border-border-selected data-[selected=true]:bg-glass-8"
              >
                <CreateSuggestion />
              </CommandPrimitive.Item>
            </div>
          ) : (
            <ResultList
              results={results}
              disablePointerSelection={disablePointerSelection}
              copiedPromptId={copiedPromptId}
              openContextMenuId={openMenuId}
              contextMenuCommand={menuCommand}
              onContextMenuOpenChange={setOpenMenuId}
              onSelectPrompt={onSelectPrompt}
              onEditPrompt={onEditPrompt}
              onRequestDelete={requestDelete}
              onToggleFavorite={onToggleFavorite}
            />
          )}
        </CommandPrimitive.List>
      </ScrollArea>
    ),
    [
      searchError,
      awaitingRows,
      emptyLibrary,
      results,
      viewport,
      disablePointerSelection,
      copiedPromptId,
      openMenuId,
      menuCommand,
      setOpenMenuId,
      requestDelete,
      loadMoreNearEnd,
      runSuggestion,
      onSelectPrompt,
      onEditPrompt,
      onToggleFavorite,
    ],
  );

  return (
    <div
      data-view="search"
      data-rows-query={props.rowsQuery}
      // The enhancer's panel, less what would not show: filling the window,
      // its drop shadow falls outside it, and its backdrop is one flat colour.
      className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-border-subtle bg-glass-2"
    >
      <CommandPrimitive
        label="Search prompts"
        shouldFilter={false}
        loop
        vimBindings={false}
        disablePointerSelection={props.disablePointerSelection}
        value={palette.selected}
        onValueChange={palette.setSelected}
        onKeyDown={palette.onListKeyDown}
        className="flex min-h-0 flex-1 flex-col"
      >
        <div className="relative flex items-center border-b border-border-subtle px-4">
          <CommandPrimitive.Input
            ref={props.inputRef as RefObject<HTMLInputElement | null>}
            autoFocus
            dir="auto"
            value={query}
            onValueChange={changeQuery}
            placeholder="Search prompts by title or body…"
            className={cn(
              "flex h-14 w-full bg-transparent py-3 text-base outline-none placeholder:text-text-muted-5",
              !hasQuery && "pr-10",
            )}
          />
          {!hasQuery && searchError === null && (
            <button
              type="button"
              aria-label="New prompt"
              onClick={() => props.onCreatePrompt("toolbar_new_button")}
              className="absolute right-4 flex h-7 w-7 items-center justify-center rounded-md border border-border-subtle bg-glass-4 text-text-muted-8 hover:bg-glass-8 hover:text-white"
            >
              <PlusIcon className="h-4 w-4" />
            </button>
          )}
        </div>
        {body}
      </CommandPrimitive>
      <PaletteFooter
        showBadge={palette.showBadge}
        newDisabled={searchError !== null}
        hasPrompts={props.hasPrompts}
        emptyLibrary={palette.emptyLibrary}
        primaryDisabled={palette.primaryDisabled}
        onOpenSettings={onOpenSettings}
        onModeToggle={onModeToggle}
        onNew={onNew}
        onOptions={onOptions}
        onPrimary={onPrimary}
      />
      <DeletePromptDialog
        prompt={palette.pendingDelete}
        open={palette.pendingDelete !== null}
        onCancel={onCancelDelete}
        onCloseAutoFocus={focusQueryField}
        onConfirm={onConfirmDelete}
      />
    </div>
  );
});
