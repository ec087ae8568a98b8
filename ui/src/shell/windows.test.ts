import { describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { findWindow, getCurrentWindow } from "./windows";

describe("window handles", () => {
  it("finds a window by label among all windows", async () => {
    installFakeShell("main").handle("plugin:window|get_all_windows", () => ["main", "settings"]);
    await expect(findWindow("settings")).resolves.toMatchObject({ label: "settings" });
    await expect(findWindow("about")).resolves.toBeNull();
  });

  it("throws for the current window outside the shell", () => {
    expect(() => getCurrentWindow()).toThrow(/window shell/);
  });
});

describe("close requests", () => {
  it.each([
    [false, [{ label: "settings" }]],
    [true, []],
  ])("with the handler preventing it: %s, destroys %j", async (prevent, destroyed) => {
    const shell = installFakeShell("settings");
    const handler = vi.fn((request: { preventDefault(): void }) => {
      if (prevent) request.preventDefault();
    });
    await getCurrentWindow().onCloseRequested(handler);

    shell.emit("window://close-requested", null, "settings");

    expect(handler).toHaveBeenCalledTimes(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shell.callsOf("plugin:window|destroy")).toEqual(destroyed);
  });
});
