import { useRef } from "react";
import { PromptEditor } from "@/features/editor";
import { MigrationDialog, WelcomeDialog } from "@/features/onboarding";
import { WindowFrame, useSeeThrough } from "@/features/window";
import { cn } from "@/kit/cn";
import { EnhancerPanel } from "./enhancer/EnhancerPanel";
import { useGlowStillWhileTyping } from "./enhancer/use-glow-still-while-typing";
import { LauncherToaster } from "./LauncherToaster";
import { LauncherSearch } from "./search/LauncherSearch";
import { useLauncher } from "./use-launcher";

/** The launcher window: search palette or enhancer panel, its dialogs, keys and window behaviour. */
export function LauncherView() {
  const { mode, guard, editor, enhancerDraft, copy, openSettings, ...launcher } = useLauncher();
  const seeThrough = useSeeThrough();
  const surface = useRef<HTMLDivElement>(null);
  useGlowStillWhileTyping(surface, mode === "enhancer");

  return (
    <div
      ref={surface}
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
        {/* Kept in either mode: the query and its rows wait for the way back. */}
        <LauncherSearch
          ref={launcher.searchRef}
          shown={mode === "search"}
          track={launcher.track}
          inputRef={launcher.inputRef}
          disablePointerSelection={launcher.isKeyboardMode}
          copiedPromptId={copy.copiedPromptId}
          onSelectPrompt={copy.copyPrompt}
          onCreatePrompt={editor.openForNew}
          onEditPrompt={editor.openForEdit}
          onOpenSettings={openSettings}
          onModeToggle={launcher.toggleMode}
        />
        {mode === "enhancer" && (
          <EnhancerPanel
            draft={enhancerDraft.query}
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
      <WelcomeDialog
        open={guard.welcome}
        onSelectMode={launcher.setMode}
        onComplete={launcher.completeOnboarding}
        onClosed={() => launcher.focusInput(false)}
      />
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
