import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { getAppVersion } from "./app-info";
import { chooseFolder } from "./folder-picker";
import { openUrl } from "./opener";

describe("folder picker", () => {
  it("asks for one folder", async () => {
    const shell = installFakeShell("settings").handle("plugin:dialog|open", () => "/home/ada/prompts");
    await expect(chooseFolder()).resolves.toBe("/home/ada/prompts");
    expect(shell.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: false } }]);
  });

  it("opens at the folder it is given", async () => {
    const shell = installFakeShell("settings").handle("plugin:dialog|open", () => null);
    await chooseFolder("/home/ada/prompts");
    expect(shell.callsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, defaultPath: "/home/ada/prompts" } },
    ]);
  });

  it.each([
    ["a cancelled picker", null],
    ["an empty path", ""],
    ["a list of paths", ["/a", "/b"]],
    ["an object", { path: "/a" }],
  ])("gives nothing for %s", async (_case, reply) => {
    installFakeShell("settings").handle("plugin:dialog|open", () => reply);
    await expect(chooseFolder()).resolves.toBeNull();
  });

  it("passes the shell's failure on", async () => {
    installFakeShell("settings").handle("plugin:dialog|open", () => {
      throw "no display";
    });
    await expect(chooseFolder()).rejects.toBe("no display");
  });
});

describe("opener and version", () => {
  it("opens the link as given and reads the version", async () => {
    const shell = installFakeShell("settings").handle("plugin:app|version", () => "1.2.1");
    await openUrl("mailto:a@b.example?subject=Hi");
    expect(shell.callsOf("plugin:opener|open_url")).toEqual([{ url: "mailto:a@b.example?subject=Hi" }]);
    await expect(getAppVersion()).resolves.toBe("1.2.1");
  });

  it("is refused to a window without the permission", async () => {
    installFakeShell("about");
    await expect(openUrl("mailto:a@b.example")).rejects.toBe("Command plugin:opener|open_url not allowed by ACL");
  });
});
