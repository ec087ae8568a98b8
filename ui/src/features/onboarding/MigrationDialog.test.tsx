import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/app/query-client";
import { reloadPage } from "@/lib/reload";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { pageWrapper } from "@test/render";
import { MigrationDialog } from "./MigrationDialog";
import { countLine, successLine } from "./migration-text";

vi.mock("@/lib/reload", () => ({ reloadPage: vi.fn() }));
beforeEach(() => vi.mocked(reloadPage).mockClear());

const stats = (success_count: number, failed_count = 0) => ({ success_count, failed_count, failed_prompts: [] });

/** A backend whose migration exports `exported` prompts and whose other steps succeed. */
function backend(exported = 3): FakeShell {
  return installFakeShell()
    .handle("get_legacy_prompt_count", () => exported)
    .handle("migrate_from_database", () => stats(exported))
    .handle("set_vault_directory", () => null)
    .handle("rollback_migration", () => null);
}

function showDialog(shell: FakeShell) {
  const onOpenChange = vi.fn();
  render(<MigrationDialog open onOpenChange={onOpenChange} />, { wrapper: pageWrapper(createQueryClient()) });
  return { shell, onOpenChange, user: userEvent.setup() };
}

const button = (name: string) => screen.getByRole("button", { name });
const title = () => screen.getByRole("alertdialog").querySelector("h2")?.textContent;

describe("migration texts", () => {
  it.each([
    [undefined, "Your prompts will be migrated"],
    [0, "0 prompts will be migrated"],
    [1, "1 prompt will be migrated"],
    [12, "12 prompts will be migrated"],
  ])("count %j reads %j", (count, line) => {
    expect(countLine(count)).toBe(line);
  });

  it.each([
    [0, 0, "0 prompts migrated successfully. The app will refresh to load your prompts."],
    [1, 0, "1 prompt migrated successfully. The app will refresh to load your prompts."],
    [10, 2, "10 prompts migrated successfully, 2 failed. The app will refresh to load your prompts."],
    [1, 1, "1 prompt migrated successfully, 1 failed. The app will refresh to load your prompts."],
  ])("%d migrated, %d failed", (success, failed, line) => {
    expect(successLine(success, failed)).toBe(line);
  });
});

describe("MigrationDialog", () => {
  it("migrates into the default folder, makes it the vault and refreshes", async () => {
    const { shell, user, onOpenChange } = showDialog(backend(1));
    expect(title()).toBe("One-Time Migration Required");
    expect(screen.getByRole("alertdialog")).toHaveAccessibleDescription(
      "Quillbeacon now stores your prompts as markdown files, giving you full control over your data.",
    );
    expect(screen.getByLabelText("Select where to store your prompts:")).toHaveValue("~/Documents/Quillbeacon");
    await screen.findByText("1 prompt will be migrated");

    await user.click(button("Start Migration"));

    await screen.findByText("1 prompt migrated successfully. The app will refresh to load your prompts.");
    expect(title()).toBe("Migration Complete!");
    expect(shell.callsOf("migrate_from_database")).toEqual([{ vaultPath: "~/Documents/Quillbeacon" }]);
    expect(shell.callsOf("set_vault_directory")).toEqual([{ path: "~/Documents/Quillbeacon" }]);

    await user.click(button("Refresh App"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it("puts the focus on Refresh App once the migration is complete, so Enter refreshes", async () => {
    const { user, onOpenChange } = showDialog(backend(2));
    await user.click(button("Start Migration"));
    await screen.findByText(/^2 prompts migrated successfully/);

    await waitFor(() => expect(button("Refresh App")).toHaveFocus());
    await user.keyboard("{Enter}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it("shows the waiting view while the export runs and starts once for a double press", async () => {
    const shell = backend();
    const export_ = deferred<unknown>();
    shell.handle("migrate_from_database", () => export_.promise);
    const { user } = showDialog(shell);
    const start = button("Start Migration");

    await user.dblClick(start);

    expect(title()).toBe("Migrating prompts, please wait...");
    expect(button("Migrating...")).toBeDisabled();
    await act(async () => export_.resolve(stats(3)));
    await screen.findByText(/^3 prompts migrated successfully/);
    expect(shell.callsOf("migrate_from_database")).toHaveLength(1);
  });

  it("a browsed folder replaces the text; a cancelled picker keeps it", async () => {
    const answers = ["/home/ada/Prompts", null];
    const shell = backend().handle("plugin:dialog|open", () => answers.shift());
    const { user } = showDialog(shell);
    const field = screen.getByLabelText("Select where to store your prompts:");

    await user.click(button("Browse"));
    await waitFor(() => expect(field).toHaveValue("/home/ada/Prompts"));
    await user.click(button("Browse"));
    await waitFor(() => expect(shell.callsOf("plugin:dialog|open")).toHaveLength(2));
    expect(field).toHaveValue("/home/ada/Prompts");

    await user.click(button("Start Migration"));
    await screen.findByText(/migrated successfully/);
    expect(shell.callsOf("migrate_from_database")).toEqual([{ vaultPath: "/home/ada/Prompts" }]);
    expect(shell.callsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false } },
      { options: { directory: true, multiple: false } },
    ]);
  });

  it.each([
    ["the backend's text", "Failed to copy the database: disk full", "Failed to copy the database: disk full"],
    ["an error object's message", { message: "database is locked" }, "database is locked"],
    ["no text", "", "An error occurred during migration"],
  ])("a failed export shows %s", async (_, failure, shown) => {
    const shell = backend().handle("migrate_from_database", () => {
      throw failure;
    });
    const { user } = showDialog(shell);
    await user.click(button("Start Migration"));

    await screen.findByText(shown);
    expect(title()).toBe("Migration Failed");
    expect(shell.callsOf("set_vault_directory")).toHaveLength(0);
  });

  it("trying again after a failed export first takes back what it wrote", async () => {
    let failures = 1;
    const shell = backend().handle("migrate_from_database", () => {
      if (failures-- > 0) throw "Failed to write the migration marker";
      return stats(3);
    });
    const { user } = showDialog(shell);
    await user.click(button("Start Migration"));
    await screen.findByText("Failed to write the migration marker");

    await user.click(button("Try Again"));

    await waitFor(() => expect(title()).toBe("One-Time Migration Required"));
    expect(shell.callsOf("rollback_migration")).toEqual([{ vaultPath: "~/Documents/Quillbeacon", cleanVault: true }]);
    await user.click(button("Start Migration"));
    await screen.findByText(/^3 prompts migrated successfully/);
  });

  it("an export that failed before writing anything may be tried again though nothing can be rolled back", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = backend()
      .handle("migrate_from_database", () => {
        throw "Failed to create the backups folder: permission denied";
      })
      .handle("rollback_migration", () => {
        throw "No migration backup found";
      });
    const { user } = showDialog(shell);
    await user.click(button("Start Migration"));
    await screen.findByText("Failed to create the backups folder: permission denied");

    await user.click(button("Try Again"));

    await waitFor(() => expect(title()).toBe("One-Time Migration Required"));
    expect(errors).toHaveBeenCalledWith("Rollback failed:", "No migration backup found");
  });

  it("a folder that cannot become the vault after a complete export is told as the folder's error, not as a failure", async () => {
    const shell = backend().handle("set_vault_directory", () => {
      throw "failed to write config at /home/ada/.config/quillbeacon.json: read-only";
    });
    const { user, onOpenChange } = showDialog(shell);
    await user.click(button("Start Migration"));

    await screen.findByText("3 prompts migrated successfully. The app will refresh to load your prompts.");
    expect(title()).toBe("Migration Complete!");
    expect(
      screen.getByText(
        "The prompts are in ~/Documents/Quillbeacon, but it could not be made the vault " +
          "(failed to write config at /home/ada/.config/quillbeacon.json: read-only), so they will not show yet. " +
          "Choose it under Vault Folder in Settings.",
      ),
    ).toBeInTheDocument();
    expect(screen.queryByText("Migration Failed")).toBeNull();
    expect(shell.callsOf("rollback_migration")).toEqual([]);

    await user.click(button("Refresh App"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it("rolls back from the error view, cleaning the folder", async () => {
    const rollback = deferred<null>();
    const shell = backend()
      .handle("migrate_from_database", () => {
        throw "Failed to write the migration marker";
      })
      .handle("rollback_migration", () => rollback.promise);
    const { user } = showDialog(shell);
    await user.click(button("Start Migration"));
    await screen.findByText("Failed to write the migration marker");

    await user.click(button("Rollback"));
    expect(button("Rolling back...")).toBeDisabled();
    await act(async () => rollback.resolve(null));

    await waitFor(() => expect(title()).toBe("One-Time Migration Required"));
    expect(screen.getByLabelText("Select where to store your prompts:")).toHaveValue("~/Documents/Quillbeacon");
    expect(shell.callsOf("rollback_migration")).toEqual([{ vaultPath: "~/Documents/Quillbeacon", cleanVault: true }]);
  });

  it("keeps the count line general while the count is unknown", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    showDialog(
      backend().handle("get_legacy_prompt_count", () => {
        throw "Unable to resolve config directory: no home";
      }),
    );
    expect(screen.getByText("Your prompts will be migrated")).toBeInTheDocument();
  });

  it("Escape is swallowed as handled", async () => {
    const { onOpenChange } = showDialog(backend());
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });

    act(() => {
      screen.getByRole("alertdialog").dispatchEvent(escape);
    });

    expect(escape.defaultPrevented).toBe(true);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it("a press or focus outside leaves it open", async () => {
    const outside = document.body.appendChild(document.createElement("button"));
    const { onOpenChange } = showDialog(backend());

    fireEvent.pointerDown(outside);
    fireEvent.focusIn(outside);

    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
    outside.remove();
  });
});
