import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { VaultFolderSetting } from "./VaultFolderSetting";

/** A backend whose vault folder is `path`, holding `files` prompt files once scanned. */
function vaultBackend(path: string | null, files = 0): FakeShell {
  let vault = path;
  let indexed = path === null ? 0 : files;
  return installFakeShell("settings")
    .handle("get_vault_state", () => ({ path: vault, file_count: indexed, indexed: vault !== null }))
    .handle("set_vault_directory", (args) => {
      vault = args.path as string;
      indexed = 0;
    })
    .handle("rescan_vault", () => (indexed = files))
    .handle("open_vault_in_finder", () => null)
    .handle("track_event", () => null);
}

async function renderSection() {
  const user = userEvent.setup();
  renderInPage(<VaultFolderSetting />);
  const section = await screen.findByRole("region", { name: "Vault Folder" });
  await waitFor(() => expect(section).not.toHaveTextContent("Loading..."));
  return { user, section };
}

const buttonNames = (section: HTMLElement) => within(section).queryAllByRole("button").map((button) => button.textContent);
const tracked = (shell: FakeShell) => shell.callsOf("track_event").map((args) => args.eventName);

describe("VaultFolderSetting", () => {
  it("offers only Choose folder without a folder, then shows the chosen one with its count", async () => {
    const shell = vaultBackend(null, 1).handle("plugin:dialog|open", () => "/home/ada/prompts");
    const { user, section } = await renderSection();
    expect(section).toHaveTextContent("No vault folder selected");
    expect(buttonNames(section)).toEqual(["Choose folder"]);

    await user.click(within(section).getByRole("button", { name: "Choose folder" }));

    expect(await screen.findByText("Vault folder updated")).toBeInTheDocument();
    expect(screen.getByText("Indexed 1 file from: /home/ada/prompts")).toBeInTheDocument();
    await waitFor(() => expect(section).toHaveTextContent("Current location:/home/ada/prompts1 file"));
    expect(buttonNames(section)).toEqual(["Change folder", "Open in File Manager", "Rescan"]);
    expect(shell.callsOf("set_vault_directory")).toEqual([{ path: "/home/ada/prompts" }]);
    // With no folder yet, the shell's picker opens at home.
    expect(shell.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: false } }]);
    await waitFor(() => expect(tracked(shell)).toEqual(["Vault Folder Changed"]));
  });

  it("opens the picker at the current folder, and changes nothing and says nothing when it is cancelled", async () => {
    const shell = vaultBackend("/home/ada/prompts", 3).handle("plugin:dialog|open", () => null);
    const { user, section } = await renderSection();
    await user.click(within(section).getByRole("button", { name: "Change folder" }));
    await waitFor(() => expect(shell.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(shell.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { directory: true, multiple: false, defaultPath: "/home/ada/prompts" },
    });
    await waitFor(() => expect(within(section).getByRole("button", { name: "Change folder" })).toBeEnabled());
    expect(shell.callsOf("set_vault_directory")).toEqual([]);
    expect(shell.callsOf("rescan_vault")).toEqual([]);
    expect(document.querySelector("[data-sonner-toast]")).toBeNull();
  });

  it("disables the folder buttons while the picker is open", async () => {
    const picked = deferred<string | null>();
    vaultBackend("/home/ada/prompts", 3).handle("plugin:dialog|open", () => picked.promise);
    const { user, section } = await renderSection();
    await user.click(within(section).getByRole("button", { name: "Change folder" }));
    await waitFor(() => expect(within(section).getAllByRole("button").every((button) => button.matches(":disabled"))).toBe(true));
    picked.resolve(null);
    await waitFor(() => expect(within(section).getAllByRole("button").every((button) => button.matches(":enabled"))).toBe(true));
  });

  it.each([
    [
      "the picker fails",
      (shell: FakeShell) =>
        shell.handle("plugin:dialog|open", () => {
          throw "no file chooser";
        }),
      "no file chooser",
      [],
    ],
    [
      "the folder is refused",
      (shell: FakeShell) =>
        shell.handle("plugin:dialog|open", () => "/gone").handle("set_vault_directory", () => {
          throw "Vault folder not found: /gone";
        }),
      "Vault folder not found: /gone",
      [],
    ],
    [
      "the scan after it fails",
      (shell: FakeShell) =>
        shell.handle("plugin:dialog|open", () => "/home/ada/other").handle("rescan_vault", () => {
          throw "Failed to read directory";
        }),
      "Failed to read directory",
      [{}],
    ],
  ])("says so when %s, with the failure's text", async (_case, arrange, text, rescans) => {
    const shell = arrange(vaultBackend("/home/ada/prompts", 3));
    const { user, section } = await renderSection();
    await user.click(within(section).getByRole("button", { name: "Change folder" }));
    expect(await screen.findByText("Failed to update vault folder")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(shell.callsOf("rescan_vault")).toEqual(rescans);
    expect(tracked(shell)).toEqual([]);
  });

  it("rescans with its count, and says when the rescan fails", async () => {
    const shell = vaultBackend("/home/ada/empty", 0);
    const { user, section } = await renderSection();
    await user.click(within(section).getByRole("button", { name: "Rescan" }));
    expect(await screen.findByText("Vault rescanned")).toBeInTheDocument();
    expect(screen.getByText("Indexed 0 files")).toBeInTheDocument();
    await waitFor(() => expect(tracked(shell)).toEqual(["Vault Rescanned"]));

    shell.handle("rescan_vault", () => {
      throw "No vault folder configured";
    });
    await user.click(within(section).getByRole("button", { name: "Rescan" }));
    expect(await screen.findByText("Failed to rescan vault")).toBeInTheDocument();
    expect(screen.getByText("No vault folder configured")).toBeInTheDocument();
  });

  it("opens the folder in the file manager, and says when it cannot", async () => {
    const shell = vaultBackend("/home/ada/prompts", 2);
    const { user, section } = await renderSection();
    await user.click(within(section).getByRole("button", { name: "Open in File Manager" }));
    await waitFor(() => expect(shell.callsOf("open_vault_in_finder")).toEqual([{}]));

    shell.handle("open_vault_in_finder", () => {
      throw "xdg-open is missing";
    });
    await user.click(within(section).getByRole("button", { name: "Open in File Manager" }));
    expect(await screen.findByText("xdg-open is missing")).toBeInTheDocument();
    // The open that worked said nothing: this failure's toast is the only one.
    expect(screen.getAllByText("Failed to open vault folder")).toHaveLength(1);
  });

  it("shows a red box and no buttons when the vault state cannot be read", async () => {
    installFakeShell("settings").handle("get_vault_state", () => {
      throw "Database error: disk I/O error";
    });
    renderInPage(<VaultFolderSetting />);
    const section = await screen.findByRole("region", { name: "Vault Folder" });
    expect(section).toHaveTextContent("Loading...");
    // One retry after a second, then the failure shows.
    await waitFor(() => expect(section).toHaveTextContent("Failed to load vault settings"), { timeout: 10_000 });
    expect(within(section).queryAllByRole("button")).toEqual([]);
  });
});
