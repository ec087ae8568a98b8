import { describe, expect, it } from "vitest";
import { installFakeShell } from "../../test/fake-shell";
import {
  enhancePrompt,
  getAppMode,
  getEnhancerMode,
  getVaultState,
  migrateFromDatabase,
  rollbackMigration,
  searchPrompts,
  trackEvent,
  updateVaultFile,
} from "./commands";
import { type VaultFile, toPromptItem } from "./records";

const hit = {
  file_path: "notes/review.md",
  title: "Code <mark>review</mark> checklist",
  body_preview: "...a <mark>review</mark> of...",
  file_hash: "ab12",
  created_at: 100,
  modified_at: 200,
  last_used_at: null,
  is_favorite: true,
  usage_count: 3,
  rank: -1.5,
};

describe("reply conversion", () => {
  it("turns search results into the page's records and drops hash and rank", async () => {
    const shell = installFakeShell().handle("search_prompts", () => ({ results: [hit], total: 41 }));
    const page = await searchPrompts("rev", 20, 40);

    expect(shell.callsOf("search_prompts")).toEqual([{ query: "rev", limit: 20, offset: 40 }]);
    expect(page).toEqual({
      results: [
        {
          filePath: "notes/review.md",
          title: "Code <mark>review</mark> checklist",
          bodyPreview: "...a <mark>review</mark> of...",
          isFavorite: true,
          usageCount: 3,
          createdAt: 100,
          modifiedAt: 200,
          lastUsedAt: null,
        },
      ],
      total: 41,
    });
  });

  it("removes highlight tags from a prompt item's title only", () => {
    const file: VaultFile = {
      filePath: "a.md",
      title: "<mark>Draft</mark> an <mark>email</mark> <b>now</b>",
      bodyPreview: "Write the <mark>email</mark>",
      isFavorite: false,
      usageCount: 0,
      createdAt: 1,
      modifiedAt: 2,
      lastUsedAt: 3,
    };
    expect(toPromptItem(file)).toEqual({
      id: "a.md",
      title: "Draft an email <b>now</b>",
      body: "Write the <mark>email</mark>",
      isFavorite: false,
      usageCount: 0,
      createdAt: 1,
      modifiedAt: 2,
      lastUsedAt: 3,
    });
  });

  it("converts the vault state and the migration counts", async () => {
    installFakeShell()
      .handle("get_vault_state", () => ({ path: null, file_count: 0, indexed: false }))
      .handle("migrate_from_database", () => ({ success_count: 5, failed_count: 1, failed_prompts: ["x"] }));
    await expect(getVaultState()).resolves.toEqual({ path: null, fileCount: 0, indexed: false });
    await expect(migrateFromDatabase("~/Prompts")).resolves.toEqual({ successCount: 5, failedCount: 1 });
  });

  it.each([
    ["clarity", "clarity"],
    ["detailed", "detailed"],
    ["creative", "creative"],
    ["verbose", "clarity"],
    ["", "clarity"],
  ])("narrows the stored enhancer style %j to %j", async (stored, expected) => {
    installFakeShell().handle("getEnhancerMode", () => stored);
    await expect(getEnhancerMode()).resolves.toBe(expected);
  });

  it("passes any stored app mode on unchanged", async () => {
    installFakeShell().handle("get_app_mode", () => "compact");
    await expect(getAppMode()).resolves.toBe("compact");
  });
});

describe("arguments", () => {
  it.each([
    [undefined, { prompt: "p", mode: "clarity" }],
    ["", { prompt: "p", mode: "clarity" }],
    ["Be terse", { prompt: "p", mode: "clarity", stylePrompt: "Be terse" }],
  ])("sends stylePrompt %j as %j", async (stylePrompt, sent) => {
    const shell = installFakeShell().handle("enhance_prompt", () => ({ text: "better" }));
    await expect(enhancePrompt({ prompt: "p", mode: "clarity", stylePrompt })).resolves.toEqual({ text: "better" });
    expect(shell.callsOf("enhance_prompt")).toEqual([sent]);
  });

  it("rolls back cleaning the vault unless told otherwise", async () => {
    const shell = installFakeShell().handle("rollback_migration", () => null);
    await rollbackMigration("~/Prompts");
    await rollbackMigration("~/Prompts", false);
    expect(shell.callsOf("rollback_migration")).toEqual([
      { vaultPath: "~/Prompts", cleanVault: true },
      { vaultPath: "~/Prompts", cleanVault: false },
    ]);
  });

  it("reports an event with an empty property object when none is given", async () => {
    const shell = installFakeShell().handle("track_event", () => null);
    await trackEvent("Prompt Copied");
    expect(shell.callsOf("track_event")).toEqual([{ eventName: "Prompt Copied", properties: {} }]);
  });
});

it("passes a command failure on as the backend's text", async () => {
  installFakeShell().handle("update_vault_file", () => {
    throw "File not found: a.md";
  });
  await expect(updateVaultFile("a.md", "text")).rejects.toBe("File not found: a.md");
});
