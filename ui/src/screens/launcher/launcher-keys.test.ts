import { describe, expect, it } from "vitest";
import { type KeyPress, type LauncherKeySwitches, decideLauncherKey } from "./launcher-keys";

const ALL_ON: LauncherKeySwitches = {
  enableReload: true,
  enableContextMenu: true,
  enableNewPrompt: true,
  enableModeToggle: true,
};

function press(key: string, modifiers: Partial<KeyPress> = {}): KeyPress {
  return { key, code: "", metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, defaultPrevented: false, ...modifiers };
}

const ctrl = { ctrlKey: true };
const meta = { metaKey: true };

describe("the launcher's key table", () => {
  it.each<[string, KeyPress, Partial<LauncherKeySwitches>, string | null, boolean]>([
    ["Escape hides", press("Escape"), {}, "hide", true],
    ["Escape with modifiers hides", press("Escape", { shiftKey: true, ctrlKey: true }), {}, "hide", true],
    ["Escape a dialog took does nothing", press("Escape", { defaultPrevented: true }), {}, null, false],
    ["Ctrl+R reloads", press("r", ctrl), {}, "reload", true],
    ["Super+Shift+R reloads", press("R", { ...meta, shiftKey: true }), {}, "reload", true],
    ["Ctrl+R without reload falls through", press("r", ctrl), { enableReload: false }, null, false],
    ["Ctrl+F focuses the search", press("f", ctrl), {}, "focusSearch", true],
    ["the physical F key counts", press("а", { ...ctrl, code: "KeyF" }), {}, "focusSearch", true],
    ["Ctrl+F a field took does nothing", press("f", { ...ctrl, defaultPrevented: true }), {}, null, false],
    ["Ctrl+N opens a new prompt", press("n", ctrl), {}, "newPrompt", true],
    ["Ctrl+N in enhancer mode only marks keyboard use", press("n", ctrl), { enableNewPrompt: false }, "keyboardMode", false],
    ["Super+N in enhancer mode does nothing", press("n", meta), { enableNewPrompt: false }, null, false],
    ["Ctrl+K toggles the row menu", press("k", ctrl), {}, "contextMenu", true],
    ["Ctrl+comma opens settings", press(",", ctrl), {}, "openSettings", true],
    ["Shift+Tab switches mode", press("Tab", { shiftKey: true }), {}, "toggleMode", true],
    ["Shift+Tab as WebKitGTK names it switches mode", press("Unidentified", { shiftKey: true, code: "Tab" }), {}, "toggleMode", true],
    ["Shift+Tab under the welcome does nothing", press("Tab", { shiftKey: true }), { enableModeToggle: false }, null, false],
    ["Tab alone is the page's", press("Tab"), {}, null, false],
    ["Ctrl+Shift+0 resets the size", press(")", { ...ctrl, shiftKey: true, code: "Digit0" }), {}, "resetSize", true],
    ["Ctrl+0 without Shift is not a reset", press("0", { ...ctrl, code: "Digit0" }), {}, null, false],
    ["ArrowDown marks keyboard use", press("ArrowDown"), {}, "keyboardMode", false],
    ["Alt+ArrowUp marks keyboard use", press("ArrowUp", { altKey: true }), {}, "keyboardMode", false],
    ["Ctrl+J marks keyboard use", press("j", ctrl), {}, "keyboardMode", false],
    ["Ctrl+P marks keyboard use", press("p", ctrl), {}, "keyboardMode", false],
    ["Super+J is no list key", press("j", meta), {}, null, false],
    ["plain letters are the field's", press("r"), {}, null, false],
  ])("%s", (_name, keyPress, switches, action, prevents) => {
    expect(decideLauncherKey(keyPress, { ...ALL_ON, ...switches })).toEqual({ action, preventDefault: prevents });
  });
});
