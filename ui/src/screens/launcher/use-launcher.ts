import { useRef } from "react";
import { useTrackEvent } from "@/features/analytics";
import { usePromptEditor } from "@/features/editor";
import { useSettingsWindowOpener } from "@/features/settings-window";
import { useVaultState } from "@/features/vault";
import { useHideWindow, useWindowVisibility } from "@/features/window";
import { useEnhancerDraft } from "./enhancer/use-enhancer-draft";
import type { LauncherSearchHandle } from "./search/LauncherSearch";
import { useCopyPrompt } from "./use-copy-prompt";
import { useDialogGuard } from "./use-dialog-guard";
import { useFirstStartDialogs } from "./use-first-start-dialogs";
import { useInputFocus } from "./use-input-focus";
import { useKeyboardMode } from "./use-keyboard-mode";
import { useLauncherKeys } from "./use-launcher-keys";
import { useLauncherMode } from "./use-launcher-mode";
import { useModeWindowSize } from "./use-mode-window-size";

type InputElement = HTMLInputElement | HTMLTextAreaElement;

/**
 * What the launcher view draws from, and the window's behaviour around it:
 * focus on showing, hiding on focus loss unless a dialog is open, the copy
 * flow and the page-wide keys.
 */
export function useLauncher() {
  const track = useTrackEvent();
  const { mode, modeRead, setMode, toggleMode } = useLauncherMode(track);
  const guard = useDialogGuard();
  const editor = usePromptEditor();
  const { isKeyboardMode, enterKeyboardMode } = useKeyboardMode();
  const inputRef = useRef<InputElement | null>(null);
  const searchRef = useRef<LauncherSearchHandle>(null);

  const enhancerDraft = useEnhancerDraft();
  // Kept current in either mode: the vault's state and its error toasts.
  useVaultState();

  const { resetSize } = useModeWindowSize(mode, modeRead, guard.welcome);
  const { openSettings } = useSettingsWindowOpener(guard.settings, guard.setSettingsOpen, track);
  const focusInput = useInputFocus(inputRef, guard.migration, enterKeyboardMode);

  const hideWindow = useHideWindow();
  const copy = useCopyPrompt({
    clearQuery: () => searchRef.current?.clearQuery(),
    hideWindow,
    onCopied: (prompt, trigger) => searchRef.current?.noteCopied(prompt, trigger),
  });
  useWindowVisibility({
    isDialogOpen: guard.isDialogOpen,
    onFocus: () => {
      copy.noteShown();
      if (!guard.isDialogOpen()) focusInput(false);
    },
    onHiddenByFocusLoss: copy.noteHidden,
    onSettingsOpen: () => void openSettings(),
  });

  useLauncherKeys(
    {
      hide: () => {
        copy.noteHidden();
        hideWindow();
      },
      reload: () => window.location.reload(),
      focusSearch: () => focusInput(true),
      newPrompt: () => editor.openForNew("keyboard_shortcut"),
      contextMenu: () => searchRef.current?.toggleSelectedContextMenu(),
      openSettings: () => void openSettings(),
      toggleMode,
      resetSize,
      keyboardMode: enterKeyboardMode,
    },
    {
      enableReload: true,
      enableContextMenu: true,
      enableNewPrompt: mode === "search",
      enableModeToggle: !guard.welcome,
    },
  );

  const completeOnboarding = useFirstStartDialogs({
    welcomeOpen: guard.welcome,
    setWelcomeOpen: guard.setWelcomeOpen,
    setMigrationOpen: guard.setMigrationOpen,
    onMigrationShown: () => inputRef.current?.blur(),
    track,
    promptCount: () => searchRef.current?.promptCount() ?? 0,
  });

  return {
    mode,
    setMode,
    toggleMode,
    guard,
    editor,
    isKeyboardMode,
    track,
    inputRef,
    searchRef,
    enhancerDraft,
    copy,
    hideWindow,
    focusInput,
    openSettings: () => void openSettings(),
    completeOnboarding,
  };
}
