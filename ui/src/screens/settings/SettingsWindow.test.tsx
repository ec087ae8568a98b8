import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { SettingsWindow } from "./SettingsWindow";

/**
 * The settings window's page with a backend that answers everything it asks
 * at mount, on a desktop that shows the tray icon unless told otherwise.
 */
function settingsShell(trayShown: () => boolean = () => true): FakeShell {
  return installFakeShell("settings")
    .handle("plugin:tray|has_host", trayShown)
    .handle("get_prompt_state", () => ({ prompts: [], global_shortcut: null }))
    .handle("get_vault_state", () => ({ path: "/home/ada/prompts", file_count: 2, indexed: true }))
    .handle("plugin:autostart|is_enabled", () => false)
    .handle("plugin:app|version", () => "1.2.1")
    .handle("set_shortcut_recording_state", () => null)
    .handle("track_event", () => null);
}

const sentToLauncher = (shell: FakeShell) =>
  shell.callsOf("plugin:event|emit_to").map((args) => `${String(args.target)} ${String(args.event)}`);
const closes = (shell: FakeShell) => shell.callsOf("plugin:window|close");

async function openSettings(trayShown?: () => boolean) {
  const shell = settingsShell(trayShown);
  const user = userEvent.setup();
  renderInPage(<SettingsWindow />);
  await screen.findByText("/home/ada/prompts");
  // The close-request handler is registered once the shell answered.
  await waitFor(() => expect(shell.listenerCount("window://close-requested")).toBe(1));
  return { shell, user };
}

describe("SettingsWindow", () => {
  it("shows its sections in order", async () => {
    await openSettings();
    expect([...document.querySelectorAll("[data-view=settings] section")].map((section) => section.getAttribute("aria-label"))).toEqual([
      "Global Shortcut",
      "Launch at Login",
      "Vault Folder",
      "Updates",
      "Send Feedback",
    ]);
  });

  it.each([
    ["shows no tray", () => false],
    ["cannot say whether it shows the tray", (): boolean => {
      throw "no session bus";
    }],
  ])("offers the tray menu's quit at its end where the desktop %s", async (_case, trayShown) => {
    const { shell, user } = await openSettings(trayShown);
    shell.handle("quit_app", () => null);
    const quit = await screen.findByRole("region", { name: "Quit" });
    expect(document.querySelector("[data-view=settings] section:last-of-type")).toBe(quit);
    await user.click(within(quit).getByRole("button", { name: "Quit Quillbeacon" }));
    // The backend's quit, which asks the launcher first while its editor holds typed text.
    await waitFor(() => expect(shell.callsOf("quit_app")).toEqual([{}]));
    expect(shell.callsOf("plugin:process|exit")).toEqual([]);
  });

  it("offers no quit of its own where the tray shows one", async () => {
    const { shell } = await openSettings();
    await waitFor(() => expect(shell.callsOf("plugin:tray|has_host")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole("region", { name: "Quit" })).toBeNull();
  });

  it("tells the launcher once that it opened, and that it closes when asked to close", async () => {
    const { shell } = await openSettings();
    expect(sentToLauncher(shell)).toEqual(["main settings://opened"]);

    shell.emit("window://close-requested", null, "settings");
    await waitFor(() => expect(shell.callsOf("plugin:window|destroy")).toEqual([{ label: "settings" }]));
    expect(sentToLauncher(shell)).toEqual(["main settings://opened", "main settings://closed"]);
  });

  it.each([
    ["the close light", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Close settings" }))],
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["ESCAPE in another case", () => fireEvent.keyDown(document.body, { key: "ESCAPE" })],
    ["Ctrl+W", () => fireEvent.keyDown(document.body, { key: "w", ctrlKey: true })],
    ["Ctrl+Shift+W", () => fireEvent.keyDown(document.body, { key: "W", ctrlKey: true, shiftKey: true })],
  ])("closes on %s", async (_case, close) => {
    const { shell, user } = await openSettings();
    await close(user);
    await waitFor(() => expect(closes(shell)).toEqual([{ label: "settings" }]));
  });

  it.each([
    ["a plain W", "w", false],
    ["an Escape already handled", "Escape", true],
  ])("stays open on %s", async (_case, key, prevented) => {
    const { shell } = await openSettings();
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    if (prevented) event.preventDefault();
    document.body.dispatchEvent(event);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(closes(shell)).toEqual([]);
  });

  it("minimises without telling the launcher", async () => {
    const { shell, user } = await openSettings();
    await user.click(screen.getByRole("button", { name: "Minimize settings" }));
    await waitFor(() => expect(shell.callsOf("plugin:window|minimize")).toEqual([{ label: "settings" }]));
    expect(sentToLauncher(shell)).toEqual(["main settings://opened"]);
  });

  it("keeps the window and the typed feedback when Escape closes the feedback dialog", async () => {
    const { shell, user } = await openSettings();
    await user.click(screen.getByRole("button", { name: "Send Feedback" }));
    const message = await screen.findByPlaceholderText("Describe your feedback in detail...");
    await user.type(message, "Half a thought");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(closes(shell)).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Send Feedback" }));
    expect(await screen.findByPlaceholderText("Describe your feedback in detail...")).toHaveValue("Half a thought");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await user.keyboard("{Escape}");
    await waitFor(() => expect(closes(shell)).toHaveLength(1));
  });

  it("leaves Escape and Ctrl+W to the shortcut recorder while it records", async () => {
    const { shell, user } = await openSettings();
    const recorder = within(screen.getByRole("region", { name: "Global Shortcut" })).getByRole("button");
    await user.click(recorder);
    fireEvent.keyDown(document.body, { key: "w", code: "KeyW", ctrlKey: true });
    expect(recorder).toHaveTextContent("CtrlW");
    fireEvent.keyDown(document.body, { key: "Escape", code: "Escape" });
    expect(recorder).toHaveAttribute("data-shortcut-recorder", "idle");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(closes(shell)).toEqual([]);
  });

  it("logs a close request it cannot listen for, and still closes", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    let eventId = 100;
    const shell = settingsShell().handle("plugin:event|listen", (args) => {
      if (args.event === "window://close-requested") throw "listener table full";
      return ++eventId;
    });
    renderInPage(<SettingsWindow />);
    await waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to listen for settings close:", "listener table full"));
    fireEvent.keyDown(document.body, { key: "Escape" });
    await waitFor(() => expect(closes(shell)).toEqual([{ label: "settings" }]));
  });
});
