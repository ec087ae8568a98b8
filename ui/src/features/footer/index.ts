// The launcher's footer bar, shared by the search palette and the enhancer panel.
export { ENHANCER_INTRO_KEY, useEnhancerHint } from "./enhancer-hint";
export { LauncherFooterBar, type LauncherFooterBarProps } from "./LauncherFooterBar";
export { ModeToggle, type ModeToggleProps } from "./ModeToggle";
