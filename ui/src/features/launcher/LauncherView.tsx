import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTrackEvent } from "@/features/analytics";
import { type AppMode, useAppMode } from "@/features/app-mode";
import { MigrationDialog, WelcomeDialog, markOnboardingSeen, readOnboardingStatus } from "@/features/dialogs";
import { PromptEditor, usePromptEditor } from "@/features/editor";
import { EnhancerPanel } from "@/features/enhancer";
import { migrationStatusQuery } from "@/features/migration";
import { useVaultSearch, useVaultState } from "@/features/vault";
import { WindowFrame, useHideWindow, useWindowVisibility } from "@/features/window";
import { cn } from "@/kit/cn";
import { queryWords } from "./highlight";
import { toResultRow } from "./result-row";
import { SearchPalette, type SearchPaletteHandle } from "./SearchPalette";
import { useCopyPrompt } from "./use-copy-prompt";
import { useDialogGuard } from "./use-dialog-guard";
import { useKeyboardMode } from "./use-keyboard-mode";
import { useLauncherKeys } from "./use-launcher-keys";
import { useModeWindowSize } from "./use-mode-window-size";
import { usePromptActions } from "./use-prompt-actions";
import { useSearchReport } from "./use-search-report";
import { useSettingsWindow } from "./use-settings-window";

type InputElement = HTMLInputElement | HTMLTextAreaElement;

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The launcher window: search palette or enhancer panel, its dialogs, keys and window behaviour. */
export function LauncherView() {
  const track = useTrackEvent();
  const { mode: storedMode, setMode, toggleMode } = useAppMode();
  const mode: AppMode = storedMode === "enhancer" ? "enhancer" : "search";
  const guard = useDialogGuard();
  const editor = usePromptEditor();
  const { isKeyboardMode, setIsKeyboardMode } = useKeyboardMode();
  const inputRef = useRef<InputElement | null>(null);
  const paletteRef = useRef<SearchPaletteHandle>(null);

  const [query, setQuery] = useState("");
  const [enhancerInput, setEnhancerInput] = useState("");
  const [enhancerResult, setEnhancerResult] = useState("");
  const [inputExpanded, setInputExpanded] = useState(false);

  const search = useVaultSearch(query);
  useVaultState();
  const { sendSearch, fetchNextPage } = search;
  const changeQuery = useCallback(
    (next: string) => {
      sendSearch(next);
      setQuery(next);
    },
    [sendSearch],
  );
  const loadMore = useCallback(() => void fetchNextPage({ cancelRefetch: false }), [fetchNextPage]);
  const rowsQuery = useRef(query);
  if (search.data !== undefined && !search.isPlaceholderData && !search.isError) rowsQuery.current = query;
  // Rows are highlighted with the words of the query they answer, so the
  // rows still shown while a keystroke's search runs stay as they are.
  const words = useMemo(() => queryWords(rowsQuery.current), [rowsQuery.current]);
  const results = useMemo(
    () => (search.data?.pages ?? []).flatMap((page) => page.results).map((file) => toResultRow(file, words)),
    [search.data, words],
  );
  const shownIds = useMemo(() => results.map((row) => row.prompt.id), [results]);
  const hasQuery = query.trim() !== "";
  useSearchReport(query, results.length, track);

  const actions = usePromptActions(query, shownIds, track);
  const { resetSize } = useModeWindowSize(mode, guard.welcome);
  const { openSettings } = useSettingsWindow(guard.settings, guard.setSettingsOpen, track);

  const focusInput = useCallback(
    (selectText: boolean) => {
      const input = inputRef.current;
      if (input === null) return;
      if (guard.migration) {
        input.blur();
        return;
      }
      const focus = () => {
        input.focus({ preventScroll: true });
        if (selectText) input.select();
        setIsKeyboardMode(true);
      };
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(focus);
      else focus();
    },
    [guard.migration, setIsKeyboardMode],
  );

  const hideWindow = useHideWindow();
  const { copiedPromptId, copyPrompt, noteHidden, noteShown } = useCopyPrompt({
    clearQuery: () => setQuery(""),
    hideWindow,
    onCopied: actions.onCopied,
  });
  useWindowVisibility({
    isDialogOpen: guard.isDialogOpen,
    onFocus: () => {
      noteShown();
      if (!guard.isDialogOpen()) focusInput(false);
    },
    onFocusLost: noteHidden,
    onSettingsOpen: () => void openSettings(),
  });
  const hide = () => {
    noteHidden();
    hideWindow();
  };

  useLauncherKeys(
    {
      hide,
      reload: () => window.location.reload(),
      focusSearch: () => focusInput(true),
      newPrompt: () => editor.openForNew("keyboard_shortcut"),
      contextMenu: () => paletteRef.current?.toggleSelectedContextMenu(),
      openSettings: () => void openSettings(),
      toggleMode,
      resetSize,
      keyboardMode: () => setIsKeyboardMode(true),
    },
    {
      enableReload: true,
      enableContextMenu: true,
      enableNewPrompt: mode === "search",
      enableModeToggle: !guard.welcome,
    },
  );

  // Each entry into enhancer mode is reported; the first read counts as a change from search.
  const reportedMode = useRef<string>("search");
  useEffect(() => {
    if (storedMode === "enhancer" && reportedMode.current !== "enhancer") {
      track("Enhancer Mode Entered", { previous_mode: reportedMode.current });
    }
    reportedMode.current = storedMode;
  }, [storedMode, track]);

  const migrationStatus = useQuery(migrationStatusQuery);
  const migrationHandled = useRef(false);
  useEffect(() => {
    if (migrationHandled.current) return;
    if (migrationStatus.data === "Required") {
      migrationHandled.current = true;
      inputRef.current?.blur();
      guard.setMigrationOpen(true);
    } else if (migrationStatus.isError) {
      migrationHandled.current = true;
      console.error("Failed to detect migration status:", migrationStatus.error);
    }
  }, [migrationStatus.data, migrationStatus.isError, migrationStatus.error, guard]);

  const welcomeRead = useRef(false);
  useEffect(() => {
    if (welcomeRead.current) return;
    welcomeRead.current = true;
    if (readOnboardingStatus() === "unseen") guard.setWelcomeOpen(true);
  }, [guard]);

  const completeOnboarding = () => {
    if (!guard.welcome) return;
    guard.setWelcomeOpen(false);
    markOnboardingSeen();
    track("Onboarding Completed", { action: "completed", prompt_count: results.length });
  };

  const searchError = search.isError ? failureText(search.error) : null;

  return (
    <div
      data-view="launcher"
      data-mode={mode}
      className={cn(
        "relative flex h-screen w-screen flex-col overflow-hidden rounded-xl bg-black/80 text-foreground shadow-[0_42px_120px_-60px_var(--shadow-window)] backdrop-blur-xl",
        mode === "enhancer" && "app-border-glow",
      )}
    >
      <WindowFrame />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col">
        {mode === "search" ? (
          <SearchPalette
            ref={paletteRef}
            query={query}
            hasQuery={hasQuery}
            onQueryChange={changeQuery}
            inputRef={inputRef}
            results={results}
            isShowingPreviousRows={search.isPlaceholderData}
            rowsQuery={rowsQuery.current}
            searchError={searchError}
            disablePointerSelection={isKeyboardMode}
            copiedPromptId={copiedPromptId}
            hasPrompts={results.length > 0}
            onSelectPrompt={(prompt, { trigger }) => void copyPrompt(prompt, trigger)}
            onCreatePrompt={editor.openForNew}
            onEditPrompt={(prompt, { source }) => void editor.openForEdit(source, prompt)}
            onDeletePrompt={actions.onDeletePrompt}
            onToggleFavorite={actions.onToggleFavorite}
            onOpenSettings={() => void openSettings()}
            onModeToggle={toggleMode}
            onLoadMore={loadMore}
            hasMore={search.hasNextPage}
            isFetching={search.isFetching}
          />
        ) : (
          <EnhancerPanel
            query={enhancerInput}
            onQueryChange={setEnhancerInput}
            initialResult={enhancerResult}
            onResultChange={setEnhancerResult}
            inputExpandedOverride={inputExpanded}
            onInputExpandedOverrideChange={setInputExpanded}
            inputRef={inputRef}
            onModeToggle={toggleMode}
            onOpenSettings={() => void openSettings()}
            onHideWindow={hideWindow}
          />
        )}
      </div>
      <MigrationDialog open={guard.migration} onOpenChange={guard.setMigrationOpen} />
      <WelcomeDialog open={guard.welcome} onSelectMode={setMode} onComplete={completeOnboarding} />
      <PromptEditor open={editor.isOpen} onOpenChange={editor.setOpen} prompt={editor.prompt} onSave={editor.save} />
    </div>
  );
}
