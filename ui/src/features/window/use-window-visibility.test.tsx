import { act, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useWindowVisibility } from "./use-window-visibility";

const windowCalls = (shell: FakeShell) =>
  shell.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("plugin:event|"));

function renderVisibility(isDialogOpen = false) {
  const onFocus = vi.fn();
  const onSettingsOpen = vi.fn();
  let dialogOpen = isDialogOpen;
  const rendered = renderPageHook(() => useWindowVisibility({ isDialogOpen: () => dialogOpen, onFocus, onSettingsOpen }));
  const setDialogOpen = (open: boolean) => {
    dialogOpen = open;
    rendered.rerender();
  };
  return { ...rendered, onFocus, onSettingsOpen, setDialogOpen };
}

describe("hideWindow", () => {
  it.each([
    ["succeeds", () => null],
    [
      "fails",
      () => {
        throw "no previous app";
      },
    ],
  ])("gives the focus back before hiding when restoring %s", async (_outcome, restore) => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const shell = installFakeShell("main").handle("restore_previous_app", restore);
    const { result } = renderVisibility();

    act(() => result.current.hideWindow());

    await waitFor(() => expect(windowCalls(shell)).toEqual(["restore_previous_app", "plugin:window|hide"]));
    expect(shell.callsOf("plugin:window|hide")).toEqual([{ label: "main" }]);
  });

  it("logs a failed focus restore at debug level and still hides", async () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const shell = installFakeShell("main").handle("restore_previous_app", () => {
      throw "no previous app";
    });
    const { result } = renderVisibility();

    act(() => result.current.hideWindow());

    await waitFor(() => expect(debug).toHaveBeenCalledWith("Failed to restore previous app focus:", "no previous app"));
    expect(shell.callsOf("plugin:window|hide")).toHaveLength(1);
  });

  it("does nothing outside the shell", () => {
    const { result } = renderVisibility();
    expect(() => result.current.hideWindow()).not.toThrow();
  });
});

describe("window reactions", () => {
  it("passes focus and settings://open on and hides on focus loss", async () => {
    const shell = installFakeShell("main").handle("restore_previous_app", () => null);
    const { onFocus, onSettingsOpen } = renderVisibility();
    await waitFor(() => expect(shell.listenerCount("window://blur")).toBe(1));

    act(() => {
      shell.emit("window://focus", null, "main");
      shell.emit("settings://open");
    });
    expect(onFocus).toHaveBeenCalledTimes(1);
    expect(onSettingsOpen).toHaveBeenCalledTimes(1);

    act(() => shell.emit("window://blur", null, "main"));
    await waitFor(() => expect(shell.callsOf("plugin:window|hide")).toHaveLength(1));
  });

  // The user put the focus elsewhere: it stays there, and the application
  // remembered is forgotten. A focus loss handled late, after the window was
  // shown again, must not hide the new showing: it hands the backend the
  // showing it ended, while a hide the user asks for names none.
  it.each([
    ["a focus loss", { timesShown: 3, toOwnWindow: false }, [{ timesShown: 3 }], [{ label: "main", timesShown: 3 }]],
    ["a focus loss naming no showing", null, [{}], [{ label: "main" }]],
  ])("hides on %s without giving the focus back, naming the showing it ended", async (_case, payload, forgets, hides) => {
    const shell = installFakeShell("main").handle("restore_previous_app", () => null).handle("forget_previous_app", () => null);
    renderVisibility();
    await waitFor(() => expect(shell.listenerCount("window://blur")).toBe(1));

    act(() => shell.emit("window://blur", payload, "main"));

    await waitFor(() => expect(shell.callsOf("plugin:window|hide")).toEqual(hides));
    expect(windowCalls(shell)).toEqual(["forget_previous_app", "plugin:window|hide"]);
    expect(shell.callsOf("forget_previous_app").map((args) => args ?? {})).toEqual(forgets);
  });

  it("stays shown when the focus goes to another window of the program, with no dialog open", async () => {
    const shell = installFakeShell("main").handle("forget_previous_app", () => null);
    renderVisibility();
    await waitFor(() => expect(shell.listenerCount("window://blur")).toBe(1));

    act(() => shell.emit("window://blur", { timesShown: 2, toOwnWindow: true }, "main"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(windowCalls(shell)).toEqual([]);
  });

  it("stays shown on focus loss while a dialog is open", async () => {
    const shell = installFakeShell("main").handle("restore_previous_app", () => null);
    const { setDialogOpen } = renderVisibility();
    setDialogOpen(true);
    await waitFor(() => expect(shell.listenerCount("window://blur")).toBe(1));

    act(() => shell.emit("window://blur", null, "main"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(windowCalls(shell)).toEqual([]);
  });

  it("keeps one registration while its inputs change and calls the newest ones", async () => {
    const shell = installFakeShell("main").handle("restore_previous_app", () => null);
    const first = vi.fn();
    const second = vi.fn();
    let onFocus = first;
    let dialogOpen = true;
    const { rerender } = renderPageHook(() =>
      useWindowVisibility({ isDialogOpen: () => dialogOpen, onFocus, onSettingsOpen: () => {} }),
    );
    await waitFor(() => expect(shell.listenerCount("window://blur")).toBe(1));
    const registrations = shell.callsOf("plugin:event|listen").length;

    onFocus = second;
    rerender();
    act(() => shell.emit("window://blur", null, "main"));
    dialogOpen = false;
    act(() => shell.emit("window://focus", null, "main"));
    act(() => shell.emit("window://blur", null, "main"));

    expect(shell.callsOf("plugin:event|listen")).toHaveLength(registrations);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(shell.callsOf("plugin:window|hide")).toHaveLength(1));
  });

  it("ignores another window's focus events", async () => {
    const shell = installFakeShell("main");
    const { onFocus } = renderVisibility();
    await waitFor(() => expect(shell.listenerCount("window://focus")).toBe(1));
    act(() => shell.emit("window://focus", null, "settings"));
    expect(onFocus).not.toHaveBeenCalled();
  });
});
