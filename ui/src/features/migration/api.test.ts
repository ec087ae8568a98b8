import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { migrateFromDatabase, rollbackMigration } from "./api";

describe("migration commands", () => {
  it("converts the migration counts", async () => {
    installFakeShell().handle("migrate_from_database", () => ({ success_count: 5, failed_count: 1, failed_prompts: ["x"] }));
    await expect(migrateFromDatabase("~/Prompts")).resolves.toEqual({ successCount: 5, failedCount: 1 });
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
});
