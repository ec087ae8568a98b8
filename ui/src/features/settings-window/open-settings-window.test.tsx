import { describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { openSettingsWindow } from "./open-settings-window";

/** A shell that knows its windows and can create new ones. */
function shellWithWindows(labels: string[]): FakeShell {
  return installFakeShell("main")
    .handle("plugin:window|get_all_windows", () => [...labels])
    .handle("plugin:webview|create_webview_window", (args) => {
      labels.push((args.options as { label: string }).label);
    });
}

describe("openSettingsWindow", () => {
  it("is false outside the shell", async () => {
    await expect(openSettingsWindow()).resolves.toBe(false);
  });

  it("creates the window once and shows and focuses it on the second call", async () => {
    const shell = shellWithWindows(["main"]);
    window.history.replaceState(null, "", "/index.html?lang=en#top");

    await expect(openSettingsWindow()).resolves.toBe(true);
    await expect(openSettingsWindow()).resolves.toBe(true);

    const created = shell.callsOf("plugin:webview|create_webview_window");
    expect(created).toHaveLength(1);
    expect(created[0]?.options).toEqual({
      label: "settings",
      title: "Quillbeacon · Settings",
      url: `${window.location.origin}/index.html?lang=en&window=settings#top`,
      width: 760,
      height: 720,
      minWidth: 640,
      minHeight: 560,
      decorations: false,
      transparent: true,
      resizable: true,
      alwaysOnTop: true,
      skipTaskbar: true,
      center: true,
      focus: true,
      visible: true,
    });
    expect(shell.callsOf("plugin:window|show")).toEqual([{ label: "settings" }]);
    expect(shell.callsOf("plugin:window|set_focus")).toEqual([{ label: "settings" }]);
  });

  it("is still true when showing or focusing the existing window fails", async () => {
    shellWithWindows(["main", "settings"])
      .handle("plugin:window|show", () => {
        throw "window is being destroyed";
      })
      .handle("plugin:window|set_focus", () => {
        throw "window is being destroyed";
      });
    await expect(openSettingsWindow()).resolves.toBe(true);
  });

  it("is false and logs the error when the window cannot be created", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    shellWithWindows(["main"]).handle("plugin:webview|create_webview_window", () => {
      throw "a window with label settings already exists";
    });
    await expect(openSettingsWindow()).resolves.toBe(false);
    expect(errors).toHaveBeenCalledWith("Failed to create settings window:", "a window with label settings already exists");
  });

  it("is false when the windows cannot be listed", async () => {
    installFakeShell("main").handle("plugin:window|get_all_windows", () => {
      throw "shell unavailable";
    });
    await expect(openSettingsWindow()).resolves.toBe(false);
  });
});
