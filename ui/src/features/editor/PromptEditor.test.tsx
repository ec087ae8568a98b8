import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type Ref, useImperativeHandle, createRef } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/app/query-client";
import { QUIT_REQUESTED } from "@/features/quit";
import type { BackendPromptFile, PromptItem } from "@/features/vault";
import { Toaster } from "@/kit/toaster";
import { CHANGED_ON_DISK, PROMPT_TOO_LARGE } from "@/shell/backend-texts";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { PromptEditor } from "./PromptEditor";
import { type PromptEditorState, usePromptEditor } from "./use-prompt-editor";

function Launcher({ ref }: { ref: Ref<PromptEditorState> }) {
  const editor = usePromptEditor();
  useImperativeHandle(ref, () => editor);
  return (
    <>
      <PromptEditor open={editor.isOpen} onOpenChange={editor.setOpen} prompt={editor.prompt} onSave={editor.save} onClosed={() => {}} />
      <Toaster />
    </>
  );
}

function renderLauncher() {
  const editor = createRef<PromptEditorState>();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <Launcher ref={editor} />
    </QueryClientProvider>,
  );
  return editor;
}

const favourite: PromptItem = {
  id: "notes/review.md",
  title: "Review",
  body: "preview with <mark>spans</mark>",
  isFavorite: true,
  usageCount: 3,
  createdAt: 1,
  modifiedAt: 2,
  lastUsedAt: null,
};

// The file as `get_prompt_file` reads it: its body untrimmed, as written.
const favouriteFile: BackendPromptFile = {
  title: "Review",
  body: "    The whole body\n",
  is_favorite: true,
  content_hash: "hash-of-the-loaded-text",
};

const titleField = () => screen.getByRole("textbox", { name: "Title" });
const bodyField = () => screen.getByRole("textbox", { name: "Body" });
const saveButton = () => screen.getByRole("button", { name: /^Save/ });
const saveKey = (target: Element, repeat = false) => fireEvent.keyDown(target, { key: "Enter", ctrlKey: true, repeat });
const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });
const events = (shell: FakeShell) => shell.callsOf("track_event").map((call) => [call.eventName, call.properties]);

let shell: FakeShell;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  shell = installFakeShell()
    .handle("track_event", () => null)
    .handle("search_prompts", () => ({ results: [], total: 0 }))
    .handle("create_vault_file", () => "/vault/new.md")
    .handle("update_vault_file", () => null)
    .handle("hold_quit", () => null)
    .handle("quit_app", () => null);
});

describe("a new prompt", () => {
  it("saves with Ctrl+Enter the exact file text, tells the user and closes", async () => {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    await waitFor(() => expect(titleField()).toHaveFocus());

    type(titleField(), 'Say "hi" \\ ');
    type(bodyField(), "  Body kept as typed\n");
    saveKey(bodyField());

    expect(await screen.findByText("Prompt created successfully")).toBeInTheDocument();
    expect(shell.callsOf("create_vault_file")).toEqual([
      { content: '---\ntitle: "Say \\"hi\\" \\\\ "\nis_favorite: false\n---\n\n  Body kept as typed\n' },
    ]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(events(shell)).toEqual([
      ["Editor Opened", { mode: "create", source: "keyboard_shortcut" }],
      ["Prompt Saved", { is_new: true, title_length: 11, body_length: 21 }],
    ]);
  });

  it.each([
    ["whose vault folder is missing", "Vault folder not found: /media/usb/Prompts"],
    ["too large to save", PROMPT_TOO_LARGE],
  ])("%s stays open, and the toast says why", async (_case, reason) => {
    shell.handle("create_vault_file", () => {
      throw reason;
    });
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    type(await screen.findByRole("textbox", { name: "Title" }), "Kept");
    type(bodyField(), "typed while the save cannot be made");
    saveKey(bodyField());

    expect(await screen.findByText("Failed to create prompt")).toBeInTheDocument();
    expect(screen.getByText(reason)).toBeInTheDocument();
    expect(bodyField()).toHaveValue("typed while the save cannot be made");
  });

  it.each([
    ["a blank title", "   ", "body"],
    ["a blank body", "title", " \n "],
  ])("with %s cannot be saved", async (_case, title, body) => {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("toolbar_new_button"));
    type(await screen.findByRole("textbox", { name: "Title" }), title);
    type(bodyField(), body);
    expect(saveButton()).toBeDisabled();
    saveKey(titleField());
    expect(shell.callsOf("create_vault_file")).toEqual([]);
  });

  it("saves once for a doubled or held Ctrl+Enter, whose repeats reach nothing after it closed", async () => {
    const created = deferred<string>();
    shell.handle("create_vault_file", () => created.promise);
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    type(await screen.findByRole("textbox", { name: "Title" }), "Once");
    type(bodyField(), "only once");

    saveKey(bodyField());
    saveKey(bodyField());
    saveKey(bodyField(), true);
    expect(screen.getByRole("button", { name: "Saving..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: /Cancel/ })).toBeDisabled();
    await act(async () => created.resolve("/vault/Once.md"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(shell.callsOf("create_vault_file")).toHaveLength(1);

    // What has the focus now must not act on the held keys, whether or not
    // they come marked as repeats, only on a new press.
    const heard = vi.fn();
    document.body.addEventListener("keydown", heard);
    expect(saveKey(document.body, true)).toBe(false);
    expect(saveKey(document.body)).toBe(false);
    expect(heard).not.toHaveBeenCalled();
    fireEvent.keyUp(document.body, { key: "Enter" });
    expect(saveKey(document.body)).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("lets Enter through again once the window lost the focus while the keys were held", async () => {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    type(await screen.findByRole("textbox", { name: "Title" }), "Held");
    type(bodyField(), "then gone");
    saveKey(bodyField());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    // Released in another window: no key-up comes here.
    fireEvent.blur(window);
    expect(saveKey(document.body)).toBe(true);
  });

  it("a late reply closes only the session that saved, not one opened since", async () => {
    const created = deferred<string>();
    shell.handle("create_vault_file", () => created.promise);
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    type(await screen.findByRole("textbox", { name: "Title" }), "First");
    type(bodyField(), "first body");
    saveKey(bodyField());

    await userEvent.keyboard("{Escape}");
    await userEvent.click(await screen.findByRole("button", { name: /^Discard/ }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    act(() => editor.current!.openForNew("footer_new_button"));
    type(await screen.findByRole("textbox", { name: "Title" }), "Second");

    await act(async () => created.resolve("/vault/First.md"));
    await waitFor(() => expect(events(shell).at(-1)?.[0]).toBe("Prompt Saved"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(titleField()).toHaveValue("Second");
    expect(saveButton()).not.toHaveTextContent("Saving...");
  });
});

describe("an edited prompt", () => {
  it("opens with the file's own body, keeps the favourite flag and saves naming the version it loaded", async () => {
    shell.handle("get_prompt_file", () => favouriteFile);
    const editor = renderLauncher();
    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    expect(shell.callsOf("get_prompt_file")).toEqual([{ filePath: "notes/review.md" }]);
    expect(titleField()).toHaveValue("Review");
    expect(bodyField()).toHaveValue("    The whole body\n");

    type(bodyField(), "A new body");
    act(() => saveButton().click());

    expect(await screen.findByText("Prompt updated successfully")).toBeInTheDocument();
    expect(shell.callsOf("update_vault_file")).toEqual([
      {
        filePath: "notes/review.md",
        content: '---\ntitle: "Review"\nis_favorite: true\n---\n\nA new body',
        loadedHash: "hash-of-the-loaded-text",
      },
    ]);
    await waitFor(() => expect(events(shell).at(-1)).toEqual(["Prompt Saved", { is_new: false, title_length: 6, body_length: 10 }]));
  });

  it("keeps the edit open and says why when the file changed on disk since it was loaded", async () => {
    shell.handle("get_prompt_file", () => favouriteFile).handle("update_vault_file", () => {
      throw CHANGED_ON_DISK;
    });
    const editor = renderLauncher();
    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    type(titleField(), "Renamed");
    type(bodyField(), "my unsaved edit");
    saveKey(bodyField());

    expect(await screen.findByText("Failed to update prompt")).toBeInTheDocument();
    expect(screen.getByText(/changed on disk after you opened it/)).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(titleField()).toHaveValue("Renamed");
    expect(bodyField()).toHaveValue("my unsaved edit");
    await waitFor(() => expect(saveButton()).toBeEnabled());
    expect(events(shell).map(([name]) => name)).not.toContain("Prompt Saved");
  });

  it("does not open when the body cannot be loaded", async () => {
    shell.handle("get_prompt_file", () => {
      throw "File not found: notes/review.md";
    });
    const editor = renderLauncher();
    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    expect(await screen.findByText("Failed to load prompt content")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to load prompt content:", "File not found: notes/review.md");
  });

  it("stays open with both texts when the update fails, and Save works again", async () => {
    shell
      .handle("get_prompt_file", () => ({ ...favouriteFile, body: "body" }))
      .handle("update_vault_file", () => {
        throw "Cannot update the header: it is not valid YAML";
      });
    const editor = renderLauncher();
    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    type(bodyField(), "edited");
    saveKey(bodyField());

    expect(await screen.findByText("Failed to update prompt")).toBeInTheDocument();
    expect(screen.queryByText(/not valid YAML/)).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to save prompt:", "Cannot update the header: it is not valid YAML");
    expect(bodyField()).toHaveValue("edited");
    await waitFor(() => expect(saveButton()).toBeEnabled());
    expect(events(shell).map(([name]) => name)).not.toContain("Prompt Saved");
  });
});

describe("keys between the fields", () => {
  it.each([
    ["ArrowDown in the title goes to the body", "title", "ArrowDown", "", "body"],
    ["ArrowUp on the body's first line goes to the title", "body", "ArrowUp", "first line", "title"],
    ["ArrowUp below the first line stays in the body", "body", "ArrowUp", "one\ntwo", "body"],
  ])("%s", async (_case, from, key, bodyText, to) => {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    await screen.findByRole("dialog");
    type(bodyField(), bodyText);
    const field = from === "title" ? titleField() : (bodyField() as HTMLTextAreaElement);
    field.focus();
    if (field instanceof HTMLTextAreaElement) field.setSelectionRange(bodyText.length, bodyText.length);
    fireEvent.keyDown(field, { key });
    expect(to === "title" ? titleField() : bodyField()).toHaveFocus();
  });
});

describe("Ctrl+Enter", () => {
  it.each([
    ["the title", 0],
    ["Cancel", 2],
    ["Save", 3],
    ["the close button", 4],
  ])("with the focus on %s saves once and never presses the focused button", async (_case, tabs) => {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    await waitFor(() => expect(titleField()).toHaveFocus());
    const keys = userEvent.setup();
    await keys.keyboard("Kept");
    await keys.tab();
    await keys.keyboard("the new prompt");
    await keys.click(titleField());
    for (let n = 0; n < tabs; n++) await keys.tab();

    await keys.keyboard("{Control>}{Enter}{/Control}");

    expect(await screen.findByText("Prompt created successfully")).toBeInTheDocument();
    expect(shell.callsOf("create_vault_file")).toEqual([
      { content: '---\ntitle: "Kept"\nis_favorite: false\n---\n\nthe new prompt' },
    ]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("closing over typed text", () => {
  const overlay = () => document.querySelector<HTMLElement>("body > [data-state=open].fixed.inset-0")!;
  const closers: Record<string, (keys: ReturnType<typeof userEvent.setup>) => Promise<void>> = {
    Escape: (keys) => keys.keyboard("{Escape}"),
    Cancel: (keys) => keys.click(screen.getByRole("button", { name: /^Cancel/ })),
    "the close button": (keys) => keys.click(screen.getByRole("button", { name: "Close" })),
    "a click outside": (keys) => keys.click(overlay()),
  };
  const question = () => screen.queryByRole("alertdialog");

  async function openTyped(title: string) {
    const editor = renderLauncher();
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    await waitFor(() => expect(titleField()).toHaveFocus());
    const keys = userEvent.setup();
    if (title) await keys.keyboard(title);
    return keys;
  }

  it.each(Object.keys(closers))("by %s asks first; Enter keeps editing with the text and the focus where they were", async (closer) => {
    const keys = await openTyped("A long prompt");
    await keys.click(bodyField());
    await keys.keyboard("typed with care");
    await closers[closer]!(keys);

    expect(await screen.findByRole("alertdialog")).toHaveTextContent("Discard this new prompt?");
    await waitFor(() => expect(screen.getByRole("button", { name: /^Keep Editing/ })).toHaveFocus());
    await keys.keyboard("{Enter}");

    await waitFor(() => expect(question()).toBeNull());
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(titleField()).toHaveValue("A long prompt");
    expect(bodyField()).toHaveValue("typed with care");
    await waitFor(() => expect(bodyField()).toHaveFocus());
  });

  it.each([
    ["a second Escape", (keys: ReturnType<typeof userEvent.setup>) => keys.keyboard("{Escape}")],
    ["Discard", (keys: ReturnType<typeof userEvent.setup>) => keys.click(screen.getByRole("button", { name: /^Discard/ }))],
  ])("discards on %s and saves nothing", async (_case, discard) => {
    const keys = await openTyped("Gone");
    await keys.keyboard("{Escape}");
    await screen.findByRole("alertdialog");
    await discard(keys);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(question()).toBeNull();
    expect(shell.callsOf("create_vault_file")).toEqual([]);
  });

  it("discards on a second Escape pressed as the question takes the focus, before it has the key from the editor", async () => {
    const keys = await openTyped("Quick");
    // A slow machine: the asking press is released and Escape pressed again
    // when the question is shown and focused, while the editor's layer still
    // listens for the key.
    const releaseAndPressAgain = (event: FocusEvent) => {
      const target = event.target as HTMLElement;
      if (!target.textContent?.startsWith("Keep Editing")) return;
      document.removeEventListener("focusin", releaseAndPressAgain);
      fireEvent.keyUp(target, { key: "Escape" });
      fireEvent.keyDown(target, { key: "Escape" });
      fireEvent.keyUp(target, { key: "Escape" });
    };
    document.addEventListener("focusin", releaseAndPressAgain);
    await keys.keyboard("{Escape>}");
    await waitFor(() => expect(screen.queryByRole("dialog", { hidden: true })).toBeNull());
    expect(question()).toBeNull();
    expect(shell.callsOf("create_vault_file")).toEqual([]);
  });

  it("does not discard on the asking Escape held down, only on a new press", async () => {
    const keys = await openTyped("Held");
    await keys.keyboard("{Escape>}");
    await screen.findByRole("alertdialog");
    // The key's repeats, one of them not marked as one.
    fireEvent.keyDown(document.activeElement!, { key: "Escape", repeat: true });
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(question()).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Title", hidden: true })).toHaveValue("Held");

    await keys.keyboard("{/Escape}{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it.each([
    ["a new prompt left empty", ""],
    ["a title typed and taken back", "x{Backspace}"],
  ])("closes at once for %s", async (_case, typed) => {
    const keys = await openTyped(typed);
    await keys.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(question()).toBeNull();
  });

  it("closes an edited prompt at once while its text is as loaded, and asks once it differs", async () => {
    shell.handle("get_prompt_file", () => favouriteFile);
    const editor = renderLauncher();
    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    const keys = userEvent.setup();
    await keys.click(screen.getByRole("button", { name: /^Cancel/ }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    await act(async () => editor.current!.openForEdit("context_menu", favourite));
    await keys.click(bodyField());
    await keys.keyboard("!");
    await keys.click(screen.getByRole("button", { name: /^Cancel/ }));
    expect(await screen.findByRole("alertdialog")).toHaveTextContent("Discard your changes?");
  });
});

// The backend asks the page that holds the quit before the program ends.
describe("quitting over typed text", () => {
  const holds = () => shell.callsOf("hold_quit").map((call) => call.held);
  const commands = () => shell.calls.map((call) => call.cmd).filter((cmd) => cmd === "hold_quit" || cmd === "quit_app");
  const question = () => screen.queryByRole("alertdialog");

  async function openTyped(...texts: string[]) {
    const editor = renderLauncher();
    await waitFor(() => expect(shell.listenerCount(QUIT_REQUESTED)).toBe(1));
    act(() => editor.current!.openForNew("keyboard_shortcut"));
    await waitFor(() => expect(titleField()).toHaveFocus());
    const keys = userEvent.setup();
    const [title, body] = texts;
    if (title) await keys.keyboard(title);
    if (body) {
      await keys.click(bodyField());
      await keys.keyboard(body);
    }
    return { editor, keys };
  }
  const quit = () => act(() => shell.emit(QUIT_REQUESTED));

  it("holds the quit only while the open editor holds typed text", async () => {
    const { keys } = await openTyped();
    expect(holds()).toEqual([]);
    await keys.keyboard("x");
    await waitFor(() => expect(holds()).toEqual([true]));
    await keys.keyboard("{Backspace}");
    await waitFor(() => expect(holds()).toEqual([true, false]));
    await keys.keyboard("Kept");
    await keys.click(bodyField());
    await keys.keyboard("and saved");
    saveKey(bodyField());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(holds()).toEqual([true, false, true, false]));
  });

  it("asks the editor's question; Keep Editing answers, keeps the text and the focus where they were", async () => {
    const { keys } = await openTyped("Half a thought", "still typing");
    await waitFor(() => expect(holds()).toEqual([true]));

    quit();
    expect(await screen.findByRole("alertdialog")).toHaveTextContent("Discard this new prompt?");
    await waitFor(() => expect(screen.getByRole("button", { name: /^Keep Editing/ })).toHaveFocus());
    await waitFor(() => expect(holds()).toEqual([true, true]));  // the page's answer: the user is asked
    await keys.keyboard("{Enter}");

    await waitFor(() => expect(question()).toBeNull());
    expect(titleField()).toHaveValue("Half a thought");
    expect(bodyField()).toHaveValue("still typing");
    await waitFor(() => expect(bodyField()).toHaveFocus());
    expect(shell.callsOf("quit_app")).toEqual([]);
    expect(shell.callsOf("create_vault_file")).toEqual([]);
  });

  it.each([
    ["asked by the quit", async () => {}],
    ["already asked by Escape", async (keys: ReturnType<typeof userEvent.setup>) => {
      await keys.keyboard("{Escape}");
      await screen.findByRole("alertdialog");
    }],
  ])("Discard, %s, says it quits, lets the quit go and then quits", async (_case, before) => {
    const { keys } = await openTyped("Throw away");
    await before(keys);
    quit();
    await keys.click(await screen.findByRole("button", { name: /^Discard and Quit/ }));
    await waitFor(() => expect(shell.callsOf("quit_app")).toEqual([{}]));
    expect(commands().slice(-2)).toEqual(["hold_quit", "quit_app"]);
    expect(holds().at(-1)).toBe(false);
    expect(shell.callsOf("create_vault_file")).toEqual([]);
  });

  it("Discard of a close, also after a quit was kept from, says no quit and quits nothing", async () => {
    const { keys } = await openTyped("Closed only");
    quit();
    await keys.click(await screen.findByRole("button", { name: /^Keep Editing/ }));
    await waitFor(() => expect(question()).toBeNull());
    await keys.keyboard("{Escape}");
    const discard = await screen.findByRole("button", { name: /^Discard/ });
    expect(discard).not.toHaveTextContent("Quit");
    await keys.click(discard);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(holds().at(-1)).toBe(false));
    expect(shell.callsOf("quit_app")).toEqual([]);
  });

  it.each([
    ["the editor is closed", false],
    ["the open editor holds no change", true],
  ])("a quit that finds nothing held goes on at once when %s", async (_case, opened) => {
    const editor = renderLauncher();
    await waitFor(() => expect(shell.listenerCount(QUIT_REQUESTED)).toBe(1));
    if (opened) {
      act(() => editor.current!.openForNew("keyboard_shortcut"));
      await waitFor(() => expect(titleField()).toHaveFocus());
    }
    quit();
    await waitFor(() => expect(shell.callsOf("quit_app")).toEqual([{}]));
    expect(question()).toBeNull();
    expect(holds()).toEqual([]);
  });
});
