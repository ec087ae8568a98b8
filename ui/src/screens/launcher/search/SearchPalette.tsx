import { Command as CommandPrimitive } from "cmdk";
import { PlusIcon } from "lucide-react";
import {
  type ComponentProps,
  type KeyboardEvent,
  type Ref,
  type RefObject,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import type { EditorSource } from "@/features/editor";
import type { PromptItem } from "@/features/vault";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { Kbd, KbdGroup } from "@/kit/kbd";
import { ScrollArea } from "@/kit/scroll-area";
import { Separator } from "@/kit/separator";
import { useEnhancerHint } from "../footer/enhancer-hint";
import { LauncherFooterBar } from "../footer/LauncherFooterBar";
import { type ContextMenuCommand, NO_MENU_COMMAND, toggleMenuCommand } from "./context-menu-command";
import { DeletePromptDialog } from "./DeletePromptDialog";
import { itemValue, promptIdOf } from "./item-value";
import { ResultList } from "./ResultList";
import type { ResultRow, SelectTrigger } from "./result-row";
import { CREATE_SUGGESTION_ID, CreateSuggestion, SearchFailedCard, WelcomeCard } from "./StatusCards";

export interface SearchPaletteHandle {
  toggleSelectedContextMenu: () => void;
}

type Source = { source: "context_menu" };

export interface SearchPaletteProps {
  query: string;
  hasQuery: boolean;
  onQueryChange: (query: string) => void;
  inputRef: RefObject<HTMLInputElement | HTMLTextAreaElement | null>;
  results: readonly ResultRow[];
  /** The rows on screen still belong to an earlier query. */
  isShowingPreviousRows: boolean;
  /** The query whose rows are on screen (marked on the palette for tests and benchmarks). */
  rowsQuery: string;
  /** The backend's text when the search itself failed. */
  searchError: string | null;
  disablePointerSelection: boolean;
  copiedPromptId: string | null;
  hasPrompts: boolean;
  onSelectPrompt: (prompt: PromptItem, options: { trigger: SelectTrigger }) => void;
  onCreatePrompt: (source: EditorSource) => void;
  onEditPrompt: (prompt: PromptItem, options: Source) => void;
  onDeletePrompt: (prompt: PromptItem, options: Source) => void;
  onToggleFavorite: (prompt: PromptItem, options: Source) => void;
  onOpenSettings: () => void;
  onModeToggle: () => void;
  onLoadMore?: () => void;
  hasMore: boolean;
  /** Any fetch of the shown query; the next page waits for it. */
  isFetching: boolean;
  ref?: Ref<SearchPaletteHandle>;
}

const NEAR_END_PX = 100;

/**
 * Runs the callback once the next frame is drawn, when reading sizes costs
 * nothing; read sooner, after new rows went in, they hold that frame back by
 * a full layout. Returns the cancel.
 */
function afterNextPaint(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Keys the command list acts on; from a menu or dialog drawn above the list
// they belong to that menu or dialog.
const LIST_KEYS = new Set(["Enter", "ArrowDown", "ArrowUp", "Home", "End"]);

export function SearchPalette(props: SearchPaletteProps) {
  const { query, hasQuery, results, searchError, hasPrompts, isShowingPreviousRows } = props;
  const emptyLibrary = !hasPrompts && !hasQuery && searchError === null;
  const itemValues = emptyLibrary ? [CREATE_SUGGESTION_ID] : results.map((row) => itemValue(row.prompt.id));

  const [selected, setSelected] = useState("");
  const [openMenuId, setOpenMenuId] = useState<string | null>(null);
  const [menuCommand, setMenuCommand] = useState<ContextMenuCommand>(NO_MENU_COMMAND);
  const [pendingDelete, setPendingDelete] = useState<PromptItem | null>(null);
  const { showBadge, dismissShown } = useEnhancerHint(hasPrompts);
  const viewport = useRef<HTMLDivElement>(null);

  // Selection rules: the first row after a new query and again when its own
  // rows arrive; otherwise the selected row stays while it is shown.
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
    // itemValues follows results and emptyLibrary.
  }, [results, emptyLibrary, query, isShowingPreviousRows]);

  useEffect(() => {
    if (openMenuId !== null && !results.some((row) => row.prompt.id === openMenuId)) setOpenMenuId(null);
  }, [results, openMenuId]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (viewport.current !== null) viewport.current.scrollTop = 0;
    });
    return () => cancelAnimationFrame(frame);
  }, [query]);

  const { onLoadMore, hasMore, isFetching } = props;
  // Also asked when rows arrive or a fetch settles: a first page that does not
  // fill the list cannot be scrolled, and a refetch (the vault changed) that
  // ran while the user reached the end held that request back.
  const loadMoreNearEnd = useCallback(() => {
    const element = viewport.current;
    if (!onLoadMore || !hasMore || isFetching || element === null) return;
    if (element.scrollTop + element.clientHeight >= element.scrollHeight - NEAR_END_PX) onLoadMore();
  }, [onLoadMore, hasMore, isFetching]);
  useEffect(() => afterNextPaint(loadMoreNearEnd), [results, loadMoreNearEnd]);

  const selectedPromptId = selected !== "" && !emptyLibrary ? promptIdOf(selected) : null;
  const toggleSelectedContextMenu = () => {
    const target = selectedPromptId ?? results[0]?.prompt.id ?? null;
    const next = toggleMenuCommand(menuCommand, openMenuId, target);
    if (next.command !== null) setMenuCommand(next.command);
    setOpenMenuId(next.openId);
  };
  useImperativeHandle(props.ref, () => ({ toggleSelectedContextMenu }));

  const runPrimary = () => {
    if (emptyLibrary) {
      props.onCreatePrompt("default_suggestion");
      return;
    }
    const row = results.find((candidate) => candidate.prompt.id === selectedPromptId) ?? results[0];
    if (row !== undefined) props.onSelectPrompt(row.prompt, { trigger: "keyboard" });
  };

  const moveSelection = (step: 1 | -1) => {
    if (itemValues.length === 0) return;
    const at = itemValues.indexOf(selected);
    const next = at === -1 ? 0 : (at + step + itemValues.length) % itemValues.length;
    setSelected(itemValues[next] ?? "");
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.defaultPrevented) return;
    if (!event.currentTarget.contains(event.target as Node)) {
      if (LIST_KEYS.has(event.key)) event.preventDefault();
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

  const primaryDisabled = itemValues.length === 0;

  return (
    <div data-view="search" data-rows-query={props.rowsQuery} className="flex min-h-0 flex-1 flex-col">
      <CommandPrimitive
        label="Search prompts"
        shouldFilter={false}
        loop
        vimBindings={false}
        disablePointerSelection={props.disablePointerSelection}
        value={selected}
        onValueChange={setSelected}
        onKeyDown={onListKeyDown}
        className="flex min-h-0 flex-1 flex-col"
      >
        <div className="relative flex items-center border-b border-border-subtle px-4">
          <CommandPrimitive.Input
            ref={props.inputRef as RefObject<HTMLInputElement | null>}
            autoFocus
            value={query}
            onValueChange={props.onQueryChange}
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
            ) : emptyLibrary ? (
              <div className="p-3">
                <WelcomeCard />
                <CommandPrimitive.Item
                  value={CREATE_SUGGESTION_ID}
                  onSelect={() => props.onCreatePrompt("default_suggestion")}
                  className="flex cursor-default rounded-xl border border-border-subtle bg-glass-2 px-4 py-3 outline-none data-[selected=true]:border-border-selected data-[selected=true]:bg-glass-8"
                >
                  <CreateSuggestion />
                </CommandPrimitive.Item>
              </div>
            ) : (
              <ResultList
                results={results}
                disablePointerSelection={props.disablePointerSelection}
                copiedPromptId={props.copiedPromptId}
                openContextMenuId={openMenuId}
                contextMenuCommand={menuCommand}
                onContextMenuOpenChange={setOpenMenuId}
                onSelectPrompt={props.onSelectPrompt}
                onEditPrompt={props.onEditPrompt}
                onRequestDelete={setPendingDelete}
                onToggleFavorite={props.onToggleFavorite}
              />
            )}
          </CommandPrimitive.List>
        </ScrollArea>
      </CommandPrimitive>
      <LauncherFooterBar
        onOpenSettings={props.onOpenSettings}
        modeToggle={{
          isEnhancerMode: false,
          showBadge,
          onToggle: () => {
            dismissShown();
            props.onModeToggle();
          },
        }}
        leftSlot={
          <>
            <Separator orientation="vertical" className="mx-1 h-4" />
            <FooterAction
              label="New"
              letter="N"
              disabled={searchError !== null}
              onClick={() => props.onCreatePrompt("footer_new_button")}
            />
          </>
        }
        rightSlot={
          <>
            {hasPrompts && (
              <>
                <FooterAction label="Options" letter="K" onClick={toggleSelectedContextMenu} />
                <Separator orientation="vertical" className="mx-1 h-4" />
              </>
            )}
            <Button
              variant="secondary"
              size="sm"
              disabled={primaryDisabled}
              className="disabled:opacity-60"
              onClick={runPrimary}
            >
              {emptyLibrary ? "Run" : "Copy"}
              <Kbd>⏎</Kbd>
            </Button>
          </>
        }
      />
      <DeletePromptDialog
        prompt={pendingDelete}
        open={pendingDelete !== null}
        onCancel={() => setPendingDelete(null)}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          props.inputRef.current?.focus({ preventScroll: true });
        }}
        onConfirm={() => {
          const prompt = pendingDelete;
          setPendingDelete(null);
          if (prompt !== null) props.onDeletePrompt(prompt, { source: "context_menu" });
        }}
      />
    </div>
  );
}

/** A footer button with its Ctrl key caps. */
function FooterAction({ label, letter, ...props }: { label: string; letter: string } & ComponentProps<"button">) {
  return (
    <Button variant="ghost" size="sm" {...props}>
      {label}
      <KbdGroup>
        <Kbd>Ctrl</Kbd>
        <Kbd>{letter}</Kbd>
      </KbdGroup>
    </Button>
  );
}
