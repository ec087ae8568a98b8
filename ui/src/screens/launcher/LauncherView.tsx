import { PromptEditor } from "@/features/editor";
import { MigrationDialog, WelcomeDialog } from "@/features/onboarding";
import { WindowFrame, useSeeThrough } from "@/features/window";
import { cn } from "@/kit/cn";
import { EnhancerPanel } from "./enhancer/EnhancerPanel";
import { LauncherToaster } from "./LauncherToaster";
import { SearchPalette } from "./search/SearchPalette";
import { useLauncher } from "./use-launcher";

/** The launcher window: search palette or enhancer panel, its dialogs, keys and window behaviour. */
export function LauncherView() {
  const { mode, guard, editor, search, enhancerDraft, actions, copy, openSettings, ...launcher } = useLauncher();
  const seeThrough = useSeeThrough();

  return (
    <div
      data-view="launcher"
      data-mode={mode}
      className={cn(
        // No drop shadow: the surface fills the window, so it would fall
        // wholly outside it and cost each frame's paint for nothing. Where
        // nothing shows through, the corners would come out black: square
        // and opaque, the frame drawing its edge.
        "relative flex h-screen w-screen flex-col overflow-hidden text-foreground",
        seeThrough ? "rounded-xl bg-black/80" : "bg-[#121212]",
        mode === "enhancer" && "app-border-glow",
      )}
    >
      <WindowFrame seeThrough={seeThrough} />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col">
        {mode === "search" ? (
          <SearchPalette
            ref={launcher.paletteRef}
            query={search.query}
            hasQuery={search.hasQuery}
            onQueryChange={search.changeQuery}
            inputRef={launcher.inputRef}
            results={search.results}
            isShowingPreviousRows={search.isShowingPreviousRows}
            answered={search.answered}
            rowsQuery={search.rowsQuery}
            searchError={search.searchError}
            disablePointerSelection={launcher.isKeyboardMode}
            copiedPromptId={copy.copiedPromptId}
            hasPrompts={search.results.length > 0}
            onSelectPrompt={(prompt, { trigger }) => void copy.copyPrompt(prompt, trigger)}
            onCreatePrompt={editor.openForNew}
            onEditPrompt={(prompt, { source }) => void editor.openForEdit(source, prompt)}
            onDeletePrompt={actions.onDeletePrompt}
            onToggleFavorite={actions.onToggleFavorite}
            onOpenSettings={openSettings}
            onModeToggle={launcher.toggleMode}
            onLoadMore={search.loadMore}
            hasMore={search.hasMore}
            isFetching={search.isFetching}
          />
        ) : (
          <EnhancerPanel
            query={enhancerDraft.query}
            onQueryChange={enhancerDraft.setQuery}
            initialResult={enhancerDraft.result}
            onResultChange={enhancerDraft.setResult}
            inputExpanded={enhancerDraft.inputExpanded}
            onInputExpandedChange={enhancerDraft.setInputExpanded}
            inputRef={launcher.inputRef}
            onModeToggle={launcher.toggleMode}
            onOpenSettings={openSettings}
            onHideWindow={launcher.hideWindow}
          />
        )}
      </div>
      <MigrationDialog open={guard.migration} onOpenChange={guard.setMigrationOpen} />
      <WelcomeDialog open={guard.welcome} onSelectMode={launcher.setMode} onComplete={launcher.completeOnboarding} />
      <PromptEditor
        open={editor.isOpen}
        onOpenChange={editor.setOpen}
        prompt={editor.prompt}
        onSave={editor.save}
        onClosed={() => launcher.focusInput(false)}
      />
      <LauncherToaster welcomeOpen={guard.welcome} />
    </div>
  );
}
