import { describe, expect, it } from "vitest";
import { pathBadge, relativeVaultPath } from "./path-badge";

describe("relativeVaultPath", () => {
  it.each<[string, string | null, string]>([
    ["", "/home/u/vault", ""],
    ["work/reply.md", null, "work/reply.md"],
    ["work/reply.md", "/home/u/vault", "work/reply.md"],
    ["/home/u/vault/work/reply.md", "/home/u/vault", "work/reply.md"],
    ["/home/u/vault/work/reply.md", "/home/u/vault/", "work/reply.md"],
    ["C:\\vault\\notes\\a.md", "C:\\vault", "notes/a.md"],
    ["/elsewhere/a.md", "/home/u/vault", "/elsewhere/a.md"],
  ])("%j in %j is %j", (filePath, folder, relative) => {
    expect(relativeVaultPath(filePath, folder)).toBe(relative);
  });
});

describe("pathBadge", () => {
  it.each([
    ["reply.md", "reply.md"],
    ["work/reply.md", "work/reply.md"],
    ["notes/work/email/reply.md", "…/email/reply.md"],
    ["a/b/c/d.md", "…/c/d.md"],
    ["a\\b\\c.md", "…/b/c.md"],
    ["//a//b.md", "a/b.md"],
    ["/", "/"],
  ])("%j shows %j", (path, badge) => {
    expect(pathBadge(path)).toBe(badge);
  });
});
