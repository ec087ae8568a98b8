import { describe, expect, it } from "vitest";
import { NO_MENU_COMMAND, toggleMenuCommand } from "./context-menu-command";

describe("toggleMenuCommand", () => {
  it.each([
    ["opens the target's menu", null, "a.md", { token: 1, action: "open", targetId: "a.md" }, "a.md"],
    ["closes the target's open menu", "a.md", "a.md", { token: 1, action: "close", targetId: "a.md" }, null],
    ["moves to another target", "a.md", "b.md", { token: 1, action: "open", targetId: "b.md" }, "b.md"],
    ["closes an open menu when there is no target", "a.md", null, { token: 1, action: "close", targetId: "a.md" }, null],
    ["does nothing with neither", null, null, null, null],
  ] as const)("%s", (_name, openId, target, command, nowOpen) => {
    expect(toggleMenuCommand(NO_MENU_COMMAND, openId, target)).toEqual({ command, openId: nowOpen });
  });
});
