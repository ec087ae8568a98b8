import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/app/query-client";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { pageWrapper } from "@test/render";
import { UpdateDialog } from "./UpdateDialog";

const OFFER = { version: "1.3.0", currentVersion: "1.2.1", notes: "", date: "2026-03-05" };
const PROGRESS = "updater://download-progress";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function showDialog(shell: FakeShell) {
  render(<UpdateDialog />, { wrapper: pageWrapper(createQueryClient()) });
  await act(() => vi.advanceTimersByTimeAsync(2000));
  await act(() => vi.advanceTimersByTimeAsync(0));
  // Past the automatic check; the clicks run on the real clock.
  vi.useRealTimers();
  return { shell, user: userEvent.setup() };
}

function offering(update: unknown = OFFER) {
  return installFakeShell().handle("plugin:updater|check", () => update);
}

/** A download the test drives by hand: events first, then the reply. */
function heldDownload(shell: FakeShell) {
  const reply = deferred<null>();
  shell.handle("plugin:updater|download_and_install", () => reply.promise);
  return {
    send: (message: unknown) => act(() => shell.emit(PROGRESS, message, "main")),
    finish: () => act(async () => reply.resolve(null)),
    fail: (error: unknown) => act(async () => reply.reject(error)),
  };
}

describe("UpdateDialog", () => {
  it("shows nothing when no update is found", async () => {
    const { shell } = await showDialog(offering(null));
    expect(shell.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers the update with its versions and release day", async () => {
    await showDialog(offering());
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveAccessibleName("Update Available: 1.3.0");
    expect(dialog).toHaveAccessibleDescription("A new version of Quillbeacon is available. Current version: 1.2.1");
    expect(screen.getByText(/^Released: /)).toHaveTextContent(/2026/);
    expect(screen.getByRole("button", { name: "Later" })).toBeInTheDocument();
  });

  it.each([
    ["no date", null],
    ["an unreadable date", "next week"],
  ])("a manifest with %s shows no release line", async (_, date) => {
    await showDialog(offering({ ...OFFER, date }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.queryByText(/Released:/)).toBeNull();
    expect(screen.queryByText(/Invalid Date/)).toBeNull();
  });

  it("stays closed after Later", async () => {
    const { user } = await showDialog(offering());
    await user.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("downloads with progress, then offers the restart", async () => {
    const shell = offering();
    const download = heldDownload(shell);
    const { user } = await showDialog(shell);

    await user.click(screen.getByRole("button", { name: "Download Update" }));
    await download.send({ event: "Started", data: { contentLength: 3_145_728 } });
    await download.send({ event: "Progress", data: { chunkLength: 1_572_864 } });

    expect(screen.getByRole("button", { name: "Downloading..." })).toBeDisabled();
    expect(screen.getByText("Downloading update...")).toBeInTheDocument();
    expect(screen.getByText("50%")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "50");
    expect(screen.getByText("1.5 MB / 3.0 MB")).toBeInTheDocument();

    await download.send({ event: "Finished", data: {} });
    await download.finish();
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveAccessibleName("Update Ready to Install");
    expect(dialog).toHaveAccessibleDescription(
      "The update has been downloaded and is ready to install. Click Install to restart the app.",
    );
    expect(screen.queryByText("Downloading update...")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Install & Restart" }));
    expect(shell.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a download without a length shows no megabyte line", async () => {
    const shell = offering();
    const download = heldDownload(shell);
    const { user } = await showDialog(shell);
    await user.click(screen.getByRole("button", { name: "Download Update" }));
    await download.send({ event: "Started", data: { contentLength: null } });
    await download.send({ event: "Progress", data: { chunkLength: 4096 } });

    expect(screen.getByText("0%")).toBeInTheDocument();
    expect(screen.queryByText(/ MB \/ /)).toBeNull();
  });

  it("Escape closes it as handled, and it returns once the download is ready", async () => {
    const shell = offering();
    const download = heldDownload(shell);
    const { user } = await showDialog(shell);
    await user.click(screen.getByRole("button", { name: "Download Update" }));

    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => {
      screen.getByRole("dialog").dispatchEvent(escape);
    });
    expect(escape.defaultPrevented).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();

    await download.finish();
    expect(screen.getByRole("dialog")).toHaveAccessibleName("Update Ready to Install");
  });

  it("a failed download shows its text and only Close", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = offering();
    const download = heldDownload(shell);
    const { user } = await showDialog(shell);
    await user.click(screen.getByRole("button", { name: "Download Update" }));

    await download.fail("the update's signature does not match");

    expect(screen.getByText("the update's signature does not match")).toBeInTheDocument();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Close", "Close"]);
    fireEvent.click(screen.getByText("Close", { selector: "button:not([class*='absolute'])" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
