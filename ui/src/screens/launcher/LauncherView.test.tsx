import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeShell } from "@test/fake-shell";
import { deferred } from "@test/deferred";
import { callTimes, launcherShell, renderLauncher, serveVault, trackedEvents } from "@test/launcher-fixture";
import { fileRow, rows } from "@test/vault-fixture";

const input = () => screen.getByPlaceholderText("Search prompts by title or body…");
// An open menu hides the rest of the page from the accessibility tree.
const optionRows = () => screen.queryAllByRole("option", { hidden: true }).filter((row) => row.hasAttribute("data-prompt-id"));
const rowIds = () => optionRows().map((row) => row.getAttribute("data-prompt-id"));
const selectedId = () => optionRows().find((row) => row.getAttribute("aria-selected") === "true")?.getAttribute("data-prompt-id");
const hides = (shell: FakeShell) => shell.callsOf("plugin:window|hide").length;
const clipboard = (shell: FakeShell) => shell.callsOf("plugin:clipboard-manager|write_text").map((args) => args.text);

function user() {
  return userEvent.setup({ advanceTimers: vi.advanceTimersByTime.bind(vi) });
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  window.localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

async function showLauncher(files = rows(3)) {
  const shell = launcherShell();
  const vault = serveVault(shell, files);
  const view = renderLauncher();
  await waitFor(() => expect(optionRows()).toHaveLength(Math.min(files.length, 20)));
  await waitFor(() => expect(document.activeElement).toBe(input()));
  return { shell, vault, ...view };
}

describe("key table in the launcher", () => {
  it("hides on Escape, giving the focus back first", async () => {
    const { shell } = await showLauncher();
    await user().keyboard("{Escape}");
    await waitFor(() => expect(hides(shell)).toBe(1));
    const order = shell.calls.map((call) => call.cmd).filter((cmd) => cmd === "restore_previous_app" || cmd === "plugin:window|hide");
    expect(order).toEqual(["restore_previous_app", "plugin:window|hide"]);
  });

  it("closes only the row menu on Escape, then hides on the next", async () => {
    const { shell } = await showLauncher();
    fireEvent.contextMenu(optionRows()[1]!);
    expect(await screen.findByRole("menu")).toBeInTheDocument();

    await user().keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(hides(shell)).toBe(0);

    await user().keyboard("{Escape}");
    await waitFor(() => expect(hides(shell)).toBe(1));
  });

  it("opens the menu of the selected row with Ctrl+K and closes it with the next", async () => {
    await showLauncher();
    await user().keyboard("{ArrowDown}");
    expect(selectedId()).toBe("prompt-01.md");

    await user().keyboard("{Control>}k{/Control}");
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText("Add to favorites")).toBeInTheDocument();
    // The list's own Ctrl+K binding would have moved to the row above first.
    expect(selectedId()).toBe("prompt-01.md");

    await user().keyboard("{Control>}k{/Control}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("moves the selection with the list keys, looping at both ends", async () => {
    await showLauncher();
    const keys = user();
    await keys.keyboard("{ArrowUp}");
    expect(selectedId()).toBe("prompt-02.md");
    await keys.keyboard("{ArrowDown}");
    expect(selectedId()).toBe("prompt-00.md");
    await keys.keyboard("{Control>}j{/Control}{Control>}j{/Control}");
    expect(selectedId()).toBe("prompt-02.md");
    await keys.keyboard("{Control>}p{/Control}");
    expect(selectedId()).toBe("prompt-01.md");
    await keys.keyboard("{End}");
    expect(selectedId()).toBe("prompt-02.md");
    await keys.keyboard("{Home}");
    expect(selectedId()).toBe("prompt-00.md");
  });

  it("switches the mode on Shift+Tab", async () => {
    const { shell } = await showLauncher();
    await user().keyboard("{Shift>}{Tab}{/Shift}");
    await waitFor(() => expect(shell.callsOf("set_app_mode")).toEqual([{ mode: "enhancer" }]));
  });

  it.each([
    ["Enter", "{Enter}"],
    ["Space", " "],
  ])("opens the editor for %s on the New prompt button reached with Tab, copying nothing", async (_name, press) => {
    const { shell } = await showLauncher();
    const keys = user();
    await keys.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "New prompt" }));

    await keys.keyboard(press);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    expect(trackedEvents(shell)).toContainEqual({
      eventName: "Editor Opened",
      properties: { mode: "create", source: "toolbar_new_button" },
    });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(clipboard(shell)).toEqual([]);
    expect(hides(shell)).toBe(0);
  });

  it("keeps Enter inside the delete confirmation: Cancel deletes and copies nothing", async () => {
    const { shell, vault } = await showLauncher();
    fireEvent.contextMenu(optionRows()[0]!);
    await user().click(await screen.findByRole("menuitem", { name: "Delete prompt" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText(/This will permanently remove "prompt-00"/)).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancel" })));

    await user().keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(shell.callsOf("delete_vault_file")).toEqual([]);
    expect(clipboard(shell)).toEqual([]);
    expect(vault.files).toHaveLength(3);
  });

  it("deletes after confirmation and selects the first row", async () => {
    const { shell } = await showLauncher();
    await user().keyboard("{ArrowDown}");
    fireEvent.contextMenu(optionRows()[1]!);
    await user().click(await screen.findByRole("menuitem", { name: "Delete prompt" }));
    await user().click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Delete prompt" }));

    await waitFor(() => expect(rowIds()).toEqual(["prompt-00.md", "prompt-02.md"]));
    expect(shell.callsOf("delete_vault_file")).toEqual([{ filePath: "prompt-01.md" }]);
    expect(selectedId()).toBe("prompt-00.md");
    await waitFor(() =>
      expect(trackedEvents(shell)).toContainEqual({
        eventName: "Prompt Deleted",
        properties: { prompt_id: "prompt-01.md", was_favorite: false, usage_count: 0, source: "context_menu", has_query: false },
      }),
    );
  });
});

describe("keys under a dialog", () => {
  const openers = {
    "the editor": async () => {
      await user().keyboard("{Control>}n{/Control}");
      await screen.findByRole("dialog");
      await user().keyboard("Typed title");
    },
    "the delete confirmation": async () => {
      fireEvent.contextMenu(optionRows()[0]!);
      await user().click(await screen.findByRole("menuitem", { name: "Delete prompt" }));
      await screen.findByRole("alertdialog");
    },
  };
  const dialog = () => screen.queryByRole("dialog") ?? screen.getByRole("alertdialog");

  it.each(Object.keys(openers) as (keyof typeof openers)[])(
    "with %s open, the launcher's keys do nothing and Tab and Shift+Tab go round inside it",
    async (opener) => {
      const { shell } = await showLauncher();
      await openers[opener]();
      const focused = document.activeElement;
      const before = shell.calls.length;
      const keys = user();

      for (const press of ["{Control>}n{/Control}", "{Control>}k{/Control}", "{Control>},{/Control}", "{Control>}f{/Control}", "{Control>}{Shift>}){/Shift}{/Control}", "{Control>}r{/Control}"]) {
        await keys.keyboard(press);
      }
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(shell.calls.slice(before)).toEqual([]);
      expect(document.activeElement).toBe(focused);
      expect(screen.queryByRole("menu")).toBeNull();
      if (opener === "the editor") expect(screen.getByRole("textbox", { name: "Title" })).toHaveValue("Typed title");

      const stops = [document.activeElement];
      await keys.keyboard("{Shift>}{Tab}{/Shift}");
      stops.push(document.activeElement);
      await keys.keyboard("{Tab}");
      stops.push(document.activeElement);
      expect(stops.map((element) => dialog().contains(element))).toEqual([true, true, true]);
      expect(stops[1]).not.toBe(stops[0]);
      expect(stops[2]).toBe(stops[0]);
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(shell.callsOf("set_app_mode")).toEqual([]);
      expect(document.querySelector("[data-mode]")).toHaveAttribute("data-mode", "search");
    },
  );
});

describe("selection", () => {
  it("selects the first row of the new query's own rows, not of the rows still shown", async () => {
    const files = [fileRow("alpha.md"), fileRow("beta.md"), fileRow("alphabet.md")];
    const { shell } = await showLauncher(files);
    await user().keyboard("{ArrowDown}{ArrowDown}");
    expect(selectedId()).toBe("alphabet.md");

    const reply = deferred<unknown>();
    shell.around("search_prompts", async (args, serve) => {
      const answer = serve(args);
      if (args.query === "alph") await reply.promise;
      return answer;
    });
    await user().type(input(), "alph");
    // The previous rows stay on screen meanwhile, with the first selected.
    expect(rowIds()).toEqual(["alpha.md", "beta.md", "alphabet.md"]);
    expect(selectedId()).toBe("alpha.md");

    reply.resolve(null);
    await waitFor(() => expect(rowIds()).toEqual(["alpha.md", "alphabet.md"]));
    expect(selectedId()).toBe("alpha.md");
  });

  it("keeps the selected row when the rows change around it", async () => {
    const { shell, vault } = await showLauncher();
    await user().keyboard("{ArrowDown}{ArrowDown}");
    vault.files = [fileRow("new.md"), ...vault.files];
    act(() => shell.emit("vault://updated"));
    await waitFor(() => expect(rowIds()[0]).toBe("new.md"));
    expect(selectedId()).toBe("prompt-02.md");
  });
});

describe("paging", () => {
  // jsdom lays nothing out; the list's viewport gets 100 px per row in a 500 px window.
  function layOutRows() {
    const viewportHeight = (element: Element, height: number) =>
      element.hasAttribute("data-radix-scroll-area-viewport") ? height : 0;
    vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function (this: Element) {
      return viewportHeight(this, optionRows().length * 100);
    });
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
      return viewportHeight(this, 500);
    });
  }
  const viewport = () => document.querySelector<HTMLElement>("[data-radix-scroll-area-viewport]")!;
  const offsets = (shell: FakeShell) => shell.callsOf("search_prompts").map((args) => args.offset);

  it("loads the next page near the end of the list, once per page, until the list is complete", async () => {
    layOutRows();
    const { shell } = await showLauncher(rows(45));

    viewport().scrollTop = 1000;
    fireEvent.scroll(viewport());
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(offsets(shell)).toEqual([0]);

    viewport().scrollTop = 1450;
    fireEvent.scroll(viewport());
    fireEvent.scroll(viewport());
    await waitFor(() => expect(optionRows()).toHaveLength(40));
    expect(offsets(shell)).toEqual([0, 20]);

    viewport().scrollTop = 3450;
    fireEvent.scroll(viewport());
    await waitFor(() => expect(optionRows()).toHaveLength(45));
    fireEvent.scroll(viewport());
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(offsets(shell)).toEqual([0, 20, 40]);
  });

  it("asks for the next page once a refetch of the vault's change settles with the list at its end", async () => {
    layOutRows();
    const { shell } = await showLauncher(rows(45));
    const refetch = deferred();
    shell.around("search_prompts", async (args, serve) => {
      if (offsets(shell).length === 2) await refetch.promise;
      return serve(args);
    });
    act(() => shell.emit("vault://updated"));
    await waitFor(() => expect(offsets(shell)).toEqual([0, 0]));

    viewport().scrollTop = 1450;
    fireEvent.scroll(viewport());
    await act(() => vi.advanceTimersByTimeAsync(50));
    refetch.resolve();
    await waitFor(() => expect(optionRows()).toHaveLength(40));
    expect(offsets(shell)).toEqual([0, 0, 20]);
  });

  it("follows a first page that does not fill the list with the next, so every prompt is reachable", async () => {
    const shell = launcherShell();
    serveVault(shell, rows(45));
    renderLauncher();
    await waitFor(() => expect(optionRows()).toHaveLength(45));
    expect(offsets(shell)).toEqual([0, 20, 40]);
  });
});

describe("copy", () => {
  it("puts the full body on the clipboard, marks the row, then clears the query and hides", async () => {
    const { shell } = await showLauncher([fileRow("plan.md", { title: "Plan", body_preview: "short" }), fileRow("other.md")]);
    const copiedAt = callTimes(shell, "plugin:clipboard-manager|write_text");
    const hiddenAt = callTimes(shell, "plugin:window|hide");
    await user().type(input(), "plan");
    await waitFor(() => expect(rowIds()).toEqual(["plan.md"]));
    await user().keyboard("{Enter}");

    await waitFor(() => expect(clipboard(shell)).toEqual(["Full body of plan.md"]));
    expect(await screen.findByText("Copied!")).toBeInTheDocument();
    expect(shell.callsOf("increment_usage_vault")).toEqual([{ filePath: "plan.md" }]);
    expect(trackedEvents(shell)).toContainEqual({
      eventName: "Prompt Copied",
      properties: {
        prompt_id: "plan.md",
        query_length: 4,
        has_query: true,
        trigger_method: "keyboard",
        total_prompt_count: 1,
        result_rank: 1,
      },
    });

    await act(() => vi.advanceTimersByTimeAsync(500));
    await waitFor(() => expect(hides(shell)).toBe(1));
    expect(hiddenAt[0]! - copiedAt[0]!).toBeGreaterThanOrEqual(500);
    expect(input()).toHaveValue("");
    expect(screen.queryByText("Copied!")).toBeNull();
  });

  it("copies once for a second Enter while the copy is pending", async () => {
    const { shell } = await showLauncher();
    await user().keyboard("{Enter}{Enter}");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(clipboard(shell)).toEqual(["Full body of prompt-00.md"]);
    expect(hides(shell)).toBe(1);
  });

  it("does not hide a launcher summoned again before the step ran, nor wipe its new query", async () => {
    const { shell } = await showLauncher();
    await user().keyboard("{Enter}");
    await waitFor(() => expect(clipboard(shell)).toHaveLength(1));

    // The user hides it (Escape, then the focus goes) and summons it again at once.
    await user().keyboard("{Escape}");
    act(() => shell.emit("window://blur", null, "main"));
    await waitFor(() => expect(hides(shell)).toBe(2));
    act(() => shell.emit("window://focus", null, "main"));
    await user().type(input(), "new");

    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(hides(shell)).toBe(2);
    expect(input()).toHaveValue("new");
    expect(screen.queryByText("Copied!")).toBeNull();
  });

  it.each([
    ["hides at once and not again", false],
    ["stays shown while the settings window is open and hides when the step runs", true],
  ])("a focus loss right after the copy %s", async (_, settingsOpen) => {
    const { shell } = await showLauncher();
    if (settingsOpen) {
      await waitFor(() => expect(shell.listenerCount("settings://opened")).toBe(1));
      act(() => shell.emit("settings://opened", null, "main"));
    }
    await user().keyboard("{Enter}");
    await waitFor(() => expect(clipboard(shell)).toHaveLength(1));

    act(() => shell.emit("window://blur", null, "main"));
    await waitFor(() => expect(hides(shell)).toBe(settingsOpen ? 0 : 1));
    await act(() => vi.advanceTimersByTimeAsync(500));

    await waitFor(() => expect(hides(shell)).toBe(1));
    expect(input()).toHaveValue("");
    expect(screen.queryByText("Copied!")).toBeNull();
  });

  it("shows the failure, then clears the query and hides after two seconds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { shell, vault } = await showLauncher();
    vault.bodies.clear();
    const askedAt = callTimes(shell, "get_full_prompt_body");
    const hiddenAt = callTimes(shell, "plugin:window|hide");
    await user().type(input(), "prompt");
    await user().keyboard("{Enter}");
    // The body is asked for once more after a second.
    await act(() => vi.advanceTimersByTimeAsync(1000));

    expect(await screen.findByText("Could not copy prompt")).toBeInTheDocument();
    expect(clipboard(shell)).toEqual([]);
    expect(shell.callsOf("increment_usage_vault")).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    await waitFor(() => expect(hides(shell)).toBe(1));
    expect(askedAt).toHaveLength(2);
    expect(hiddenAt[0]! - askedAt[1]!).toBeGreaterThanOrEqual(2000);
    expect(input()).toHaveValue("");
  });
});

describe("prompt editor", () => {
  const openers = {
    "the footer's New": async () => user().click(screen.getByRole("button", { name: /^New(?! prompt)/ })),
    "a row's Edit prompt": async () => {
      fireEvent.contextMenu(optionRows()[0]!);
      await user().click(await screen.findByRole("menuitem", { name: "Edit prompt" }));
    },
  };
  const closers = {
    Cancel: async () => user().click(screen.getByRole("button", { name: /^Cancel/ })),
    Escape: async () => user().keyboard("{Escape}"),
    "a save": async (shell: FakeShell) => {
      await user().type(screen.getByRole("textbox", { name: "Title" }), "T");
      await user().type(screen.getByRole("textbox", { name: "Body" }), "B");
      await user().click(screen.getByRole("button", { name: /^Save/ }));
      await waitFor(() => expect([...shell.callsOf("create_vault_file"), ...shell.callsOf("update_vault_file")]).toHaveLength(1));
    },
  };

  it.each([
    ["the footer's New", "Cancel"],
    ["the footer's New", "a save"],
    ["a row's Edit prompt", "Escape"],
    ["a row's Edit prompt", "a save"],
  ] as const)("opened by %s and closed by %s, it leaves the focus in the search field", async (opener, closer) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { shell } = await showLauncher();
    shell
      .handle("create_vault_file", () => "/home/u/vault/T.md")
      .handle("update_vault_file", () => null)
      .handle("get_prompt_file", () => ({ title: "Alpha", body: "first body", is_favorite: false, content_hash: "h" }));
    await openers[opener]();
    await screen.findByRole("dialog");

    await closers[closer](shell);

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(input()));
    await user().keyboard("abc");
    expect(input()).toHaveValue("abc");
  });
});

describe("result rows", () => {
  it("draws titles and previews as text, with only the query's words highlighted", async () => {
    const files = [fileRow("x.md", { title: "<img src=x onerror=alert(1)> database", body_preview: "about data" })];
    await showLauncher(files);
    await user().type(input(), "dat");
    await waitFor(() => expect(document.querySelectorAll("mark")).toHaveLength(2));

    const row = optionRows()[0]!;
    expect(row.querySelector("img")).toBeNull();
    expect(within(row).getByText("<img src=x onerror=alert(1)>", { exact: false })).toBeInTheDocument();
    expect([...row.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual(["dat", "dat"]);
  });

  it("shows the path badge with the full path as its tooltip, the star and the missing body", async () => {
    await showLauncher([fileRow("notes/work/email/reply.md", { is_favorite: true, body_preview: "  \n" })]);
    const row = optionRows()[0]!;
    expect(within(row).getByLabelText("Favorite")).toBeInTheDocument();
    expect(within(row).getByText("No body content")).toBeInTheDocument();

    const keys = user();
    await keys.hover(within(row).getByText("…/email/reply.md"));
    // The first visit draws the badge anew as the tooltip's trigger; moving on it opens the tooltip.
    await keys.hover(within(optionRows()[0]!).getByText("…/email/reply.md"));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(await screen.findByRole("tooltip")).toHaveTextContent("notes/work/email/reply.md");
  });

  it("opens one menu for the row clicked, acting on that row, and closes it when the row leaves the list", async () => {
    const { shell, vault } = await showLauncher([fileRow("plain.md"), fileRow("starred.md", { is_favorite: true })]);
    fireEvent.contextMenu(optionRows()[0]!);
    expect(await screen.findByRole("menuitem", { name: "Add to favorites" })).toBeInTheDocument();
    await user().keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());

    fireEvent.contextMenu(optionRows()[1]!);
    await user().click(await screen.findByRole("menuitem", { name: "Remove from favorites" }));
    await waitFor(() => expect(shell.callsOf("toggle_favorite_vault")).toEqual([{ filePath: "starred.md" }]));
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());

    fireEvent.contextMenu(optionRows()[1]!);
    expect(await screen.findByRole("menu")).toBeInTheDocument();
    vault.files = [fileRow("plain.md")];
    act(() => shell.emit("vault://updated"));
    await waitFor(() => expect(rowIds()).toEqual(["plain.md"]));
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("reveals a row's file in the file manager, and says why when it cannot", async () => {
    const { shell } = await showLauncher([fileRow("notes/reply.md")]);
    const reveal = async () => {
      fireEvent.contextMenu(optionRows()[0]!);
      await user().click(await screen.findByRole("menuitem", { name: "Reveal in File Manager" }));
    };
    shell.handle("reveal_file_in_finder", () => null);
    await reveal();
    await waitFor(() => expect(shell.callsOf("reveal_file_in_finder")).toEqual([{ filePath: "notes/reply.md" }]));

    shell.handle("reveal_file_in_finder", () => {
      throw "Cannot open the folder /home/u/vault/notes: No application is registered as handling this file";
    });
    await reveal();
    expect(
      await screen.findByText("Cannot open the folder /home/u/vault/notes: No application is registered as handling this file"),
    ).toBeInTheDocument();
    // The reveal that worked said nothing: this failure's toast is the only one.
    expect(screen.getAllByText("Failed to reveal file")).toHaveLength(1);
  });
});

describe("empty and failed searches", () => {
  it("shows the backend's text for a failed search and invites no create", async () => {
    launcherShell().handle("search_prompts", () => {
      throw "No vault directory set";
    });
    renderLauncher();
    expect(await screen.findByText("No vault directory set", undefined, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.queryByText("Welcome to Quillbeacon")).toBeNull();
    expect(screen.queryByText("We couldn't find any prompts")).toBeNull();
    expect(screen.queryByRole("button", { name: "New prompt" })).toBeNull();
  });

  it("says so while the vault folder is missing, listing and copying nothing, and lists again once it is back", async () => {
    const { shell } = await showLauncher(rows(2));
    let missing = true;
    shell.around("search_prompts", (args, serve) => {
      if (missing) throw "Vault folder not found: /home/u/vault";
      return serve(args);
    });
    act(() => shell.emit("vault://updated"));

    const card = await screen.findByRole("alert", undefined, { timeout: 5000 });
    expect(within(card).getByText("The vault folder is missing")).toBeInTheDocument();
    expect(within(card).getByText("/home/u/vault")).toBeInTheDocument();
    expect(optionRows()).toEqual([]);
    // Nor do the footer's actions reach the rows listed before.
    expect(screen.getByRole("button", { name: /^Copy/ })).toBeDisabled();
    expect(screen.queryByRole("button", { name: /^Options/ })).toBeNull();
    await user().keyboard("{Enter}{Control>}k{/Control}");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(clipboard(shell)).toEqual([]);
    expect(hides(shell)).toBe(0);
    expect(screen.getByRole("alert")).toBe(card);

    missing = false;
    act(() => shell.emit("vault://updated"));
    await waitFor(() => expect(rowIds()).toEqual(["prompt-00.md", "prompt-01.md"]));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("never shows a superseded search as a failure", async () => {
    const shell = launcherShell();
    serveVault(shell, rows(2));
    let rejected = 0;
    shell.around("search_prompts", (args, serve) => {
      if (args.query === "prompt" && rejected++ === 0) throw "Search superseded";
      return serve(args);
    });
    renderLauncher();
    await waitFor(() => expect(optionRows()).toHaveLength(2));
    await user().type(input(), "prompt");
    await waitFor(() => expect(shell.callsOf("search_prompts").filter((args) => args.query === "prompt")).toHaveLength(2));
    await waitFor(() => expect(rowIds()).toEqual(["prompt-00.md", "prompt-01.md"]));
    expect(screen.queryByText(/superseded/)).toBeNull();
  });

  it.each([
    ["with prompts", rows(3), 3],
    ["empty", [], 0],
  ])("shows neither the welcome nor No matches while the first page of a library %s is on its way", async (_case, files, count) => {
    const shell = launcherShell();
    serveVault(shell, files);
    const firstPage = deferred<void>();
    shell.around("search_prompts", async (args, serve) => {
      await firstPage.promise;
      return serve(args);
    });
    renderLauncher();
    await waitFor(() => expect(shell.callsOf("search_prompts")).not.toEqual([]));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.queryByText(/Your prompt library is empty/)).toBeNull();
    expect(screen.queryByText("We couldn't find any prompts")).toBeNull();
    expect(screen.getByRole("button", { name: /^Copy/ })).toBeDisabled();

    await act(async () => firstPage.resolve());
    await waitFor(() => expect(optionRows()).toHaveLength(count));
    if (count === 0) expect(await screen.findByText(/Your prompt library is empty/)).toBeInTheDocument();
    else expect(screen.queryByText(/Your prompt library is empty/)).toBeNull();
  });

  it("welcomes an empty library and runs the suggestion on Enter", async () => {
    const shell = launcherShell();
    serveVault(shell, []);
    renderLauncher();
    expect(await screen.findByText("Welcome to Quillbeacon")).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(input()));
    await user().keyboard("{Enter}");
    await waitFor(() =>
      expect(trackedEvents(shell)).toContainEqual({
        eventName: "Editor Opened",
        properties: { mode: "create", source: "default_suggestion" },
      }),
    );
  });
});

describe("window size per mode", () => {
  /** A launcher started in `mode`, its window at `size` and keeping any size it is given. */
  function launcherWithWindow(mode: string, size: { width: number; height: number }) {
    const shell = launcherShell();
    serveVault(shell, rows(2));
    let stored = mode;
    const launcherWindow = { size };
    shell
      .handle("get_app_mode", () => stored)
      .handle("set_app_mode", (args) => void (stored = String(args.mode)))
      .handle("plugin:window|inner_size", () => launcherWindow.size)
      .handle("plugin:window|set_size", (args) => void (launcherWindow.size = { width: Number(args.width), height: Number(args.height) }));
    renderLauncher();
    return { shell, launcherWindow };
  }

  it("eases to the mode's size, gives back a size made by hand, and resets to the mode's default", async () => {
    const { shell, launcherWindow } = launcherWithWindow("search", { width: 800, height: 600 });
    await waitFor(() => expect(optionRows()).toHaveLength(2));
    const keys = user();

    await keys.keyboard("{Shift>}{Tab}{/Shift}");
    await waitFor(() => expect(document.querySelector("[data-mode]")).toHaveAttribute("data-mode", "enhancer"));
    await waitFor(() => expect(launcherWindow.size).toEqual({ width: 720, height: 320 }));

    await keys.keyboard("{Shift>}{Tab}{/Shift}");
    await waitFor(() => expect(launcherWindow.size).toEqual({ width: 800, height: 600 }));

    const eased = shell.callsOf("plugin:window|set_size").length;
    await keys.keyboard("{Control>}{Shift>})");
    await keys.keyboard("{/Shift}{/Control}");
    await waitFor(() => expect(launcherWindow.size).toEqual({ width: 720, height: 680 }));
    // At once: one request, no animation.
    expect(shell.callsOf("plugin:window|set_size")).toHaveLength(eased + 1);
  });

  it("started in enhancer mode at the size the backend restored, gives search its own size back", async () => {
    const { launcherWindow } = launcherWithWindow("enhancer", { width: 720, height: 407 });
    await waitFor(() => expect(document.querySelector("[data-mode]")).toHaveAttribute("data-mode", "enhancer"));
    await waitFor(() => expect(launcherWindow.size).toEqual({ width: 720, height: 320 }));

    await user().keyboard("{Shift>}{Tab}{/Shift}");
    await waitFor(() => expect(document.querySelector("[data-mode]")).toHaveAttribute("data-mode", "search"));
    await waitFor(() => expect(launcherWindow.size).toEqual({ width: 720, height: 680 }));
  });
});

describe("first start", () => {
  // Keys typed once the welcome has closed go into the chosen mode's field.
  it.each([
    ["enhancer", [], () => screen.getByPlaceholderText("Dump your rough prompt, notes, or bullets…")],
    ["search", ["{Shift>}{Tab}{/Shift}"], input],
  ])("puts the focus in the %s field as the welcome closes", async (_mode, choose, field) => {
    let stored = "search";
    const shell = launcherShell()
      .handle("set_shortcut_recording_state", () => null)
      .handle("get_app_mode", () => stored)
      .handle("set_app_mode", (args) => void (stored = String(args.mode)));
    serveVault(shell, rows(2));
    window.localStorage.removeItem("quillbeacon.onboarding.completed");
    renderLauncher();
    await screen.findByText("Welcome to Quillbeacon");
    await waitFor(() => expect(screen.getByRole("button", { name: "Get Started" })).toHaveFocus());
    for (const keys of [...choose, "{Enter}"]) await user().keyboard(keys);
    await waitFor(() => expect(screen.queryByText("Welcome to Quillbeacon")).not.toBeInTheDocument());
    await waitFor(() => expect(document.activeElement).toBe(field()));
  });
});

describe("toasts", () => {
  // The welcome dialog reaches down to its "Get Started", where the toasts
  // along the bottom would land.
  it("lie along the top while the welcome dialog is open, and above the buttons once it closed", async () => {
    const shell = launcherShell().handle("set_shortcut_recording_state", () => null);
    serveVault(shell, rows(2));
    window.localStorage.removeItem("quillbeacon.onboarding.completed");
    renderLauncher();
    await screen.findByText("Welcome to Quillbeacon");
    const toaster = () => document.querySelector("[data-sonner-toaster]");

    act(() => void toast.success("Launch at Login Enabled", { description: "Quillbeacon will launch automatically on startup." }));
    await waitFor(() => expect(toaster()).toHaveAttribute("data-y-position", "top"));

    await user().click(screen.getByRole("button", { name: "Get Started" }));
    await waitFor(() => expect(screen.queryByText("Welcome to Quillbeacon")).not.toBeInTheDocument());
    expect(toaster()).toHaveAttribute("data-y-position", "bottom");
  });
});
