import { describe, expect, it, vi } from "vitest";
import { deferred } from "@test/deferred";
import { installFakeShell } from "@test/fake-shell";
import { emitTo, listen, listenFor, removeWhenRegistered } from "./events";
import { getCurrentWindow } from "./windows";

describe("event helpers", () => {
  it("delivers an event to listeners from anywhere and on the window it was sent to", async () => {
    const shell = installFakeShell("main");
    const anywhere = vi.fn();
    const onMain = vi.fn();
    const onSettings = vi.fn();
    await listen("settings://opened", anywhere);
    await getCurrentWindow().listen("settings://opened", onMain);
    await listenFor("settings", "settings://opened", onSettings);

    shell.emit("settings://opened", null, "main");

    expect(anywhere).toHaveBeenCalledWith(expect.objectContaining({ event: "settings://opened", payload: null }));
    expect(onMain).toHaveBeenCalledTimes(1);
    expect(onSettings).not.toHaveBeenCalled();
  });

  it("passes the payload as sent", async () => {
    const shell = installFakeShell();
    const handler = vi.fn();
    await listen("vault://renamed", handler);
    shell.emit("vault://renamed", { old_path: "a.md", new_path: "b.md" });
    expect(handler.mock.calls[0]?.[0].payload).toEqual({ old_path: "a.md", new_path: "b.md" });
  });

  it("removes a listener with the shell and stops delivering to it", async () => {
    const shell = installFakeShell();
    const handler = vi.fn();
    const unlisten = await listen("vault://updated", handler);
    unlisten();
    shell.emit("vault://updated");
    expect(handler).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(shell.listenerCount("vault://updated")).toBe(0));
    expect(shell.callsOf("plugin:event|unlisten")).toEqual([{ event: "vault://updated", eventId: 1 }]);
  });

  it("removes listeners registered together only after their registration completed", async () => {
    const shell = installFakeShell();
    const slow = deferred<number>();
    let eventId = 0;
    shell.handle("plugin:event|listen", (args) => {
      if (args.event === "vault://renamed") return slow.promise;
      return ++eventId;
    });
    removeWhenRegistered([listen("vault://updated", vi.fn()), listen("vault://renamed", vi.fn())]);
    await Promise.resolve();
    expect(shell.callsOf("plugin:event|unlisten")).toEqual([]);

    slow.resolve(7);
    await vi.waitFor(() => expect(shell.callsOf("plugin:event|unlisten")).toHaveLength(2));
    expect(shell.callsOf("plugin:event|unlisten")).toContainEqual({ event: "vault://renamed", eventId: 7 });
  });

  it("reports a registration the shell refuses", async () => {
    installFakeShell().handle("plugin:event|listen", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    await expect(listen("vault://updated", vi.fn())).rejects.toBe("Command plugin:event|listen not allowed by ACL");
  });

  it("sends an event without payload to a label", async () => {
    const shell = installFakeShell("settings");
    await emitTo("main", "settings://closed");
    expect(shell.callsOf("plugin:event|emit_to")).toEqual([
      { target: "main", event: "settings://closed", payload: null },
    ]);
  });
});
