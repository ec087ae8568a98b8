import { describe, expect, it } from "vitest";
import type { VaultFile } from "@/features/vault";
import { toResultRows } from "./result-row";

const file = (overrides: Partial<VaultFile> = {}): VaultFile => ({
  filePath: "notes/plan.md",
  title: "<mark>Plan</mark> the week",
  bodyPreview: "Goals and <mark>plans</mark>",
  isFavorite: false,
  usageCount: 0,
  createdAt: 1,
  modifiedAt: 2,
  lastUsedAt: null,
  ...overrides,
});

describe("toResultRows", () => {
  it.each<[string, Partial<VaultFile>, string[], boolean]>([
    ["kept: the same result again, as a new object", {}, ["plan"], true],
    ["built again: other words for the same marks", {}, ["pla"], false],
    ["built again: a title marked otherwise", { title: "Plan the <mark>week</mark>" }, ["plan"], false],
    ["built again: a changed preview", { bodyPreview: "Goals" }, ["plan"], false],
    ["built again: a favourite now", { isFavorite: true }, ["plan"], false],
    ["built again: a use counted", { usageCount: 1, lastUsedAt: 5 }, ["plan"], false],
    ["built again: a file edited", { modifiedAt: 3 }, ["plan"], false],
  ])("%s", (_case, change, words, kept) => {
    const [before] = toResultRows([file()], ["plan"], []);
    const [after] = toResultRows([file(change)], words, [before!]);
    expect(after === before).toBe(kept);
    if (!kept) expect(after).toEqual(toResultRows([file(change)], words, [])[0]);
  });

  it("keeps unchanged rows in the new order, builds the new ones, and drops what left", () => {
    const a = file({ filePath: "a.md" });
    const b = file({ filePath: "b.md" });
    const previous = toResultRows([a, b], ["plan"], []);
    const next = toResultRows([{ ...b }, file({ filePath: "c.md" })], ["plan"], previous);
    expect(next.map((row) => row.prompt.id)).toEqual(["b.md", "c.md"]);
    expect(next[0]).toBe(previous[1]);
    expect(previous).not.toContain(next[1]);
  });
});
