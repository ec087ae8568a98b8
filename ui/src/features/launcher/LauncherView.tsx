import { useRef, useState } from "react";
import { useAppMode } from "@/features/app-mode";
import { MigrationDialog, WelcomeDialog } from "@/features/dialogs";
import { PromptEditor, usePromptEditor } from "@/features/editor";
import { EnhancerPanel } from "@/features/enhancer";
import { WindowFrame, useWindowVisibility } from "@/features/window";
import { useDialogGuard } from "./use-dialog-guard";

/** The launcher's surface; the search palette and enhancer panel fill its content layer. */
export function LauncherView() {
  const { mode, setMode, toggleMode } = useAppMode();
  const guard = useDialogGuard();
  const editor = usePromptEditor();
  const inputRef = useRef<HTMLInputElement | HTMLTextAreaElement | null>(null);
  const [enhancerInput, setEnhancerInput] = useState("");
  const [enhancerResult, setEnhancerResult] = useState("");
  const [inputExpanded, setInputExpanded] = useState(false);
  const { hideWindow } = useWindowVisibility({
    isDialogOpen: guard.isDialogOpen,
    onFocus: () => inputRef.current?.focus({ preventScroll: true }),
    onSettingsOpen: () => {},
  });

  return (
    <div
      data-view="launcher"
      className="relative flex h-screen w-screen flex-col overflow-hidden rounded-xl bg-black/80 text-foreground shadow-[0_42px_120px_-60px_var(--shadow-window)] backdrop-blur-xl"
    >
      <WindowFrame />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col">
        {mode === "enhancer" && (
          <EnhancerPanel
            query={enhancerInput}
            onQueryChange={setEnhancerInput}
            initialResult={enhancerResult}
            onResultChange={setEnhancerResult}
            inputExpandedOverride={inputExpanded}
            onInputExpandedOverrideChange={setInputExpanded}
            inputRef={inputRef}
            onModeToggle={toggleMode}
            onOpenSettings={() => {}}
            onHideWindow={hideWindow}
          />
        )}
      </div>
      <MigrationDialog open={guard.migration} onOpenChange={guard.setMigrationOpen} />
      <WelcomeDialog open={guard.welcome} onSelectMode={setMode} onComplete={() => guard.setWelcomeOpen(false)} />
      <PromptEditor
        open={editor.isOpen}
        onOpenChange={editor.setOpen}
        prompt={editor.prompt}
        onSave={editor.save}
      />
    </div>
  );
}
