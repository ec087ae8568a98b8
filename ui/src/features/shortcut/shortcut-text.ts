// The shortcut text is the backend's notation ("Option+Command+P"): modifier
// names, then one key name, joined by "+". It is stored and sent unchanged;
// only its display uses the Linux key names (Command/Super is the Super key,
// Option is Alt).

/** The backend's shortcut when none is stored. */
export const DEFAULT_SHORTCUT = "Option+Command+P";

export interface ParsedShortcut {
  modifiers: string[];
  key: string;
}

export interface ShortcutToken {
  kind: "modifier" | "key";
  label: string;
}

const MODIFIER_NAMES: Record<string, string> = {
  Option: "Alt",
  Alt: "Alt",
  Shift: "Shift",
  Command: "Super",
  Cmd: "Super",
  Super: "Super",
  Win: "Super",
  Meta: "Super",
  Control: "Ctrl",
  Ctrl: "Ctrl",
  CmdOrCtrl: "Ctrl",
  CommandOrControl: "Ctrl",
};

const KEY_SYMBOLS: Record<string, string> = {
  Space: "␣",
  Enter: "↵",
  Return: "↵",
  Tab: "⇥",
  Backspace: "⌫",
  Delete: "⌦",
  Escape: "⎋",
  Esc: "⎋",
  Up: "↑",
  Down: "↓",
  Left: "←",
  Right: "→",
};

export function parseShortcut(text: string | null | undefined): ParsedShortcut | null {
  if (!text) return null;
  const parts = text.split("+").map((part) => part.trim());
  const key = parts.pop() ?? "";
  return { modifiers: parts, key };
}

const modifierName = (name: string) => MODIFIER_NAMES[name] ?? name;

/** One key cap per modifier (Linux name) and one for the key (its symbol, or its name). */
export function shortcutDisplayTokens(text: string | null | undefined): ShortcutToken[] {
  const parsed = parseShortcut(text);
  if (parsed === null) return [{ kind: "key", label: text ?? "" }];
  const tokens: ShortcutToken[] = parsed.modifiers.map((name) => ({ kind: "modifier", label: modifierName(name) }));
  if (parsed.key !== "") tokens.push({ kind: "key", label: KEY_SYMBOLS[parsed.key] ?? parsed.key });
  return tokens;
}

/** The shortcut in Linux key names on one line: "Option+Command+P" reads "Alt+Super+P". */
export function formatShortcut(text: string | null | undefined): string {
  const parsed = parseShortcut(text);
  if (parsed === null) return text ?? "";
  return [...parsed.modifiers.map(modifierName), parsed.key].join("+");
}

const NAMED_KEYS = new Set(["Space", "Enter", "Tab", "Backspace", "Delete", "Escape"]);

const PUNCTUATION_KEYS: Record<string, string> = {
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backquote: "`",
};

/** The key name of a physical key code, or null for a key that cannot end a shortcut. */
export function keyNameFromCode(code: string): string | null {
  const letter = /^Key([A-Za-z])$/.exec(code);
  if (letter) return letter[1]!.toUpperCase();
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1]!;
  if (code.startsWith("Numpad") && code.length > "Numpad".length) return code.slice("Numpad".length);
  const arrow = /^Arrow(Up|Down|Left|Right)$/.exec(code);
  if (arrow) return arrow[1]!;
  if (NAMED_KEYS.has(code)) return code;
  if (Object.hasOwn(PUNCTUATION_KEYS, code)) return PUNCTUATION_KEYS[code]!;
  if (/^F\d+$/.test(code)) return code;
  return null;
}

/** The held modifiers and the physical key of a key press. */
export interface KeyChord {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The shortcut text of a key press, modifiers in the fixed order Command,
 * Control, Option, Shift; null without a modifier or for a key that cannot
 * end a shortcut.
 */
export function shortcutFromKeyEvent(chord: KeyChord): string | null {
  const key = keyNameFromCode(chord.code);
  if (key === null) return null;
  const modifiers = [
    chord.metaKey && "Command",
    chord.ctrlKey && "Control",
    chord.altKey && "Option",
    chord.shiftKey && "Shift",
  ].filter((name): name is string => name !== false);
  if (modifiers.length === 0) return null;
  return [...modifiers, key].join("+");
}
