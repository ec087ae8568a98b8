import { useRef } from "react";
import { useTrackEvent } from "@/features/analytics";
import { usePromptEditor } from "@/features/editor";
import { useSettingsWindowOpener } from "@/features/settings-window";
import { useVaultState } from "@/features/vault";
import { useHideWindow, useWindowVisibility } from "@/features/window";
import { useEnhancerDraft } from "./enhancer/use-enhancer-draft";
import type { SearchPaletteHandle } from "./search/use-search-palette";
import { useLauncherSearch } from "./search/use-launcher-search";
import { useCopyPrompt } from "./use-copy-prompt";
import { useDialogGuard } from "./use-dialog-guard";
import { useFirstStartDialogs } from "./use-first-start-dialogs";
import { useInputFocus } from "./use-input-focus";
import { useKeyboardMode } from "./use-keyboard-mode";
import { useLauncherKeys } from "./use-launcher-keys";
import { useLauncherMode } from "./use-launcher-mode";
import { useModeWindowSize } from "./use-mode-window-size";
import { usePromptActions } from "./use-prompt-actions";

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
  const paletteRef = useRef<SearchPaletteHandle>(null);

  const search = useLauncherSearch(track);
  const enhancerDraft = useEnhancerDraft();
  // Kept current in either mode: the vault's state and its error toasts.
  useVaultState();

  const actions = usePromptActions(search.query, search.shownIds, track);
  const { resetSize } = useModeWindowSize(mode, modeRead, guard.welcome);
  const { openSettings } = useSettingsWindowOpener(guard.settings, guard.setSettingsOpen, track);
  const focusInput = useInputFocus(inputRef, guard.migration, enterKeyboardMode);

  const hideWindow = useHideWindow();
  const copy = useCopyPrompt({ clearQuery: search.clearQuery, hideWindow, onCopied: actions.onCopied });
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
      contextMenu: () => paletteRef.current?.toggleSelectedContextMenu(),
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
    promptCount: search.results.length,
  });

  return {
    mode,
    setMode,
    toggleMode,
    guard,
    editor,
    isKeyboardMode,
    inputRef,
    paletteRef,
    search,
    enhancerDraft,
    actions,
    copy,
    hideWindow,
    focusInput,
    openSettings: () => void openSettings(),
    completeOnboarding,
  };
}
