import { describe, expect, it } from "vitest";
import {
  DEFAULT_SHORTCUT,
  type KeyChord,
  formatShortcut,
  keyNameFromCode,
  parseShortcut,
  shortcutDisplayTokens,
  shortcutFromKeyEvent,
} from "./shortcut-text";

describe("shortcut display in Linux key names", () => {
  it.each([
    [DEFAULT_SHORTCUT, "Alt+Super+P"],
    ["Control+Option+K", "Ctrl+Alt+K"],
    ["Command+Shift+Space", "Super+Shift+Space"],
    ["Cmd+Meta+Win+Super+1", "Super+Super+Super+Super+1"],
    ["CmdOrCtrl+Ctrl+Alt+F5", "Ctrl+Ctrl+Alt+F5"],
    [" Option + Command + P ", "Alt+Super+P"],
    ["Hyper+P", "Hyper+P"],
    ["F5", "F5"],
    ["", ""],
  ])("%j reads %j", (stored, shown) => {
    expect(formatShortcut(stored)).toBe(shown);
  });

  it.each([
    [DEFAULT_SHORTCUT, ["modifier:Alt", "modifier:Super", "key:P"]],
    ["Command+Option+P", ["modifier:Super", "modifier:Alt", "key:P"]],
    ["Control+Shift+Space", ["modifier:Ctrl", "modifier:Shift", "key:␣"]],
    ["Option+Return", ["modifier:Alt", "key:↵"]],
    ["Shift+Esc", ["modifier:Shift", "key:⎋"]],
    ["Control+Left", ["modifier:Ctrl", "key:←"]],
    ["Control+Backspace", ["modifier:Ctrl", "key:⌫"]],
    ["Control+\\", ["modifier:Ctrl", "key:\\"]],
    ["Control+", ["modifier:Ctrl"]],
    [null, ["key:"]],
  ])("%j gives the key caps %j", (stored, caps) => {
    expect(shortcutDisplayTokens(stored).map((token) => `${token.kind}:${token.label}`)).toEqual(caps);
  });

  it("parses nothing from a missing or empty text", () => {
    expect(parseShortcut(undefined)).toBeNull();
    expect(parseShortcut("")).toBeNull();
    expect(parseShortcut("Option + P")).toEqual({ modifiers: ["Option"], key: "P" });
  });
});

describe("key names of physical keys", () => {
  it.each([
    ["KeyP", "P"],
    ["KeyA", "A"],
    ["Digit0", "0"],
    ["Numpad7", "7"],
    ["NumpadEnter", "Enter"],
    ["NumpadAdd", "Add"],
    ["ArrowUp", "Up"],
    ["ArrowRight", "Right"],
    ["Space", "Space"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["Backspace", "Backspace"],
    ["Delete", "Delete"],
    ["Escape", "Escape"],
    ["Minus", "-"],
    ["Equal", "="],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Backslash", "\\"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
    ["Backquote", "`"],
    ["F5", "F5"],
    ["F12", "F12"],
    ["Home", null],
    ["End", null],
    ["PageUp", null],
    ["PageDown", null],
    ["Insert", null],
    ["CapsLock", null],
    ["ShiftLeft", null],
    ["MetaLeft", null],
    ["AltRight", null],
    ["Numpad", null],
    ["Fn", null],
    ["IntlBackslash", null],
    ["", null],
  ])("%j gives %j", (code, name) => {
    expect(keyNameFromCode(code)).toBe(name);
  });
});

describe("shortcut text of a key press", () => {
  const press = (code: string, held: Partial<KeyChord> = {}): KeyChord => ({
    code,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...held,
  });

  it.each([
    ["Option and Command with P, in the fixed order", press("KeyP", { altKey: true, metaKey: true }), "Command+Option+P"],
    ["all four modifiers", press("KeyK", { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), "Command+Control+Option+Shift+K"],
    ["Control and Alt with K", press("KeyK", { ctrlKey: true, altKey: true }), "Control+Option+K"],
    ["the keypad's 1 like the digit row's", press("Numpad1", { metaKey: true }), "Command+1"],
    ["the digit row's 1", press("Digit1", { metaKey: true }), "Command+1"],
    ["Control with F5", press("F5", { ctrlKey: true }), "Control+F5"],
    ["Shift with the backslash key", press("Backslash", { shiftKey: true }), "Shift+\\"],
    ["Command with W", press("KeyW", { metaKey: true }), "Command+W"],
    ["a plain letter", press("KeyP"), null],
    ["a plain Space", press("Space"), null],
    ["a plain F5", press("F5"), null],
    ["a modifier alone", press("ShiftLeft", { shiftKey: true }), null],
    ["Control with Home", press("Home", { ctrlKey: true }), null],
    ["Alt with Page Down", press("PageDown", { altKey: true }), null],
    ["Shift with Insert", press("Insert", { shiftKey: true }), null],
    ["Control with Caps Lock", press("CapsLock", { ctrlKey: true }), null],
  ])("%s gives %j", (_case, chord, text) => {
    expect(shortcutFromKeyEvent(chord)).toBe(text);
  });
});
