import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { invoke, isInShell } from "./bridge";

describe("invoke", () => {
  it("resolves with the reply value and keeps the reply's key order", async () => {
    installFakeShell().handle("get_vault_state", () => ({ path: "/v", file_count: 2, indexed: true }));
    const reply = await invoke<Record<string, unknown>>("get_vault_state");
    expect(Object.keys(reply)).toEqual(["path", "file_count", "indexed"]);
  });

  it("rejects with an application command's error text unchanged", async () => {
    installFakeShell().handle("rescan_vault", () => {
      throw "No vault folder configured";
    });
    await expect(invoke("rescan_vault")).rejects.toBe("No vault folder configured");
  });

  it("sends an empty argument object when none is given", async () => {
    const shell = installFakeShell().handle("get_app_mode", () => "search");
    await invoke("get_app_mode");
    expect(shell.callsOf("get_app_mode")).toEqual([{}]);
  });

  it("fails outside the shell, where the marker is absent", async () => {
    expect(isInShell()).toBe(false);
    await expect(invoke("get_app_mode")).rejects.toThrow(/window shell/);
  });
});

describe("plugin permissions", () => {
  const cases: [label: string, cmd: string, allowed: boolean][] = [
    ["settings", "plugin:window|hide", false],
    ["settings", "plugin:window|set_position", false],
    ["settings", "plugin:window|set_size", false],
    ["main", "plugin:window|close", false],
    ["main", "plugin:window|destroy", false],
    ["main", "plugin:window|minimize", false],
    ["main", "plugin:window|hide", true],
    ["settings", "plugin:window|close", true],
    ...["main", "settings"].flatMap((label): [string, string, boolean][] => [
      [label, "plugin:window|show", true],
      [label, "plugin:window|set_focus", true],
      [label, "plugin:window|start_dragging", true],
      [label, "plugin:window|start_resize_dragging", true],
      [label, "plugin:window|inner_size", true],
      [label, "plugin:window|scale_factor", true],
      [label, "plugin:webview|create_webview_window", true],
      [label, "plugin:clipboard-manager|write_text", true],
      [label, "plugin:clipboard-manager|read_text", false],
      [label, "plugin:dialog|save", false],
      [label, "plugin:window|set_always_on_top", false],
      [label, "plugin:global-shortcut|register", false],
    ]),
    ["launcher-2", "plugin:window|show", false],
  ];

  it.each(cases)("from %s, %s allowed: %s", async (label, cmd, allowed) => {
    installFakeShell(label);
    const call = invoke(cmd, { label });
    if (allowed) await expect(call).resolves.toBeNull();
    else await expect(call).rejects.toBe(`Command ${cmd} not allowed by ACL`);
  });

  it("refuses a window change aimed at another window", async () => {
    installFakeShell("main");
    await expect(invoke("plugin:window|hide", { label: "settings" })).rejects.toBe(
      "Command plugin:window|hide not allowed by ACL",
    );
    await expect(invoke("plugin:window|show", { label: "settings" })).resolves.toBeNull();
  });

  it("lets a window of any label reach application commands", async () => {
    installFakeShell("launcher-2").handle("search_prompts", () => ({ results: [], total: 0 }));
    await expect(invoke("search_prompts", { query: "", limit: 20, offset: 0 })).resolves.toEqual({
      results: [],
      total: 0,
    });
  });
});
