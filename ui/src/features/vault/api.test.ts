import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { getVaultState, searchPrompts, updateVaultFile } from "./api";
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

  it("converts the vault state", async () => {
    installFakeShell().handle("get_vault_state", () => ({ path: null, file_count: 0, indexed: false }));
    await expect(getVaultState()).resolves.toEqual({ path: null, fileCount: 0, indexed: false });
  });
});

it("passes a command failure on as the backend's text", async () => {
  installFakeShell().handle("update_vault_file", () => {
    throw "File not found: a.md";
  });
  await expect(updateVaultFile("a.md", "text")).rejects.toBe("File not found: a.md");
});
