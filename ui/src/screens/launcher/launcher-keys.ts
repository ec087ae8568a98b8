// The launcher's page-wide key table. Rows are tried in order; the first
// that matches acts, and every row but the last prevents the key's default.

export type LauncherKeyAction =
  | "hide"
  | "reload"
  | "focusSearch"
  | "newPrompt"
  | "contextMenu"
  | "openSettings"
  | "toggleMode"
  | "resetSize"
  | "keyboardMode";

export interface LauncherKeySwitches {
  enableReload: boolean;
  enableContextMenu: boolean;
  enableNewPrompt: boolean;
  enableModeToggle: boolean;
}

export type KeyPress = Pick<
  KeyboardEvent,
  "key" | "code" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey" | "defaultPrevented"
>;

export interface KeyDecision {
  action: LauncherKeyAction | null;
  preventDefault: boolean;
}

const NONE: KeyDecision = { action: null, preventDefault: false };
const act = (action: LauncherKeyAction): KeyDecision => ({ action, preventDefault: true });

/** Which action a key press asks for, and whether its default action is taken from it. */
export function decideLauncherKey(press: KeyPress, switches: LauncherKeySwitches): KeyDecision {
  const command = press.metaKey || press.ctrlKey;
  const letter = press.key.toLowerCase();

  if (press.key === "Escape") return press.defaultPrevented ? NONE : act("hide");
  if (command && letter === "r" && switches.enableReload) return act("reload");
  if (command && (letter === "f" || press.code === "KeyF") && !press.defaultPrevented) return act("focusSearch");
  if (command && letter === "n" && switches.enableNewPrompt) return act("newPrompt");
  if (command && letter === "k" && switches.enableContextMenu) return act("contextMenu");
  if (command && press.key === ",") return act("openSettings");
  // WebKitGTK names Shift+Tab (the ISO_Left_Tab key) "Unidentified": the physical key counts.
  if ((press.key === "Tab" || press.code === "Tab") && press.shiftKey && !command) {
    return switches.enableModeToggle ? act("toggleMode") : NONE;
  }
  if (command && press.shiftKey && press.code === "Digit0") return act("resetSize");
  const listKey =
    press.key === "ArrowDown" || press.key === "ArrowUp" || (press.ctrlKey && ["n", "j", "p", "k"].includes(letter));
  return listKey ? { action: "keyboardMode", preventDefault: false } : NONE;
}
