import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { type UpdateStatus, UpdatesCard, type UpdatesCardProps } from "@/features/updater";
import { deferred } from "@test/deferred";
import { installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { UpdatesSetting } from "./UpdatesSetting";

const OFFER = { version: "1.3.0", currentVersion: "1.2.1", releaseNotes: "One\nTwo\nThree\nFour" };

function card(overrides: Partial<UpdatesCardProps>) {
  const props: UpdatesCardProps = {
    status: "idle",
    update: null,
    progress: null,
    error: null,
    installedVersion: "1.2.1",
    onCheck: vi.fn(),
    onDownload: vi.fn(),
    onInstall: vi.fn(),
    ...overrides,
  };
  render(<UpdatesCard {...props} />);
  return props;
}

const buttons = () => screen.getAllByRole("button").map((button) => [button.textContent, button.matches(":disabled")]);
const badge = () => document.querySelector("[data-update-badge]")?.textContent;

describe("UpdatesCard", () => {
  it.each<[UpdateStatus, string, [string, boolean][]]>([
    ["idle", "Up to Date", [["Check for updates", false]]],
    ["checking", "Checking...", [["Checking…", true]]],
    ["available", "Update Available", [["Download Update", false], ["Recheck", false]]],
    ["downloading", "Downloading", [["Downloading…", true]]],
    ["downloaded", "Ready to Install", [["Install & Restart", false], ["Recheck", false]]],
    ["installing", "Installing", [["Installing…", true]]],
    ["error", "Error", [["Check for updates", false], ["Try again", false]]],
  ])("in %s reads %j with the buttons %j", (status, badgeText, expected) => {
    card({ status, update: OFFER });
    expect(badge()).toBe(badgeText);
    expect(buttons()).toEqual(expected);
  });

  it.each<[UpdateStatus, keyof UpdatesCardProps]>([
    ["idle", "onCheck"],
    ["error", "onCheck"],
    ["available", "onDownload"],
    ["downloaded", "onInstall"],
  ])("in %s the first button runs %s, the second a check", async (status, action) => {
    const user = userEvent.setup();
    const props = card({ status, update: OFFER });
    const [first, second] = screen.getAllByRole("button");
    await user.click(first!);
    expect(props[action]).toHaveBeenCalledTimes(1);
    if (second !== undefined) {
      await user.click(second);
      expect(props.onCheck).toHaveBeenCalledTimes(action === "onCheck" ? 2 : 1);
    }
  });

  it("names the offered version and shows its notes only while it is offered", () => {
    card({ status: "available", update: OFFER });
    expect(screen.getByText("Version 1.3.0 available")).toBeInTheDocument();
    expect(screen.getByText("Installed: v1.2.1")).toBeInTheDocument();
    expect(screen.getByText("Release Notes:")).toBeInTheDocument();
    expect(document.querySelector("[data-release-notes]")).toHaveClass("line-clamp-3", "whitespace-pre-line");
  });

  it.each([
    ["before any check", "idle" as const, "1.2.1", "v1.2.1"],
    ["with the version unknown", "idle" as const, null, "vUnknown"],
    ["with an update offered but the version unknown", "available" as const, null, "Installed: vUnknown"],
  ])("reads the installed version %s", (_case, status, installedVersion, subtitle) => {
    card({ status, update: OFFER, installedVersion });
    expect(document.querySelector("[data-update-subtitle]")?.textContent).toBe(subtitle);
  });

  it.each([
    [{ downloaded: 1_572_864, total: 3_145_728, percentage: 50 }, "50%", "1.5 MB / 3.0 MB"],
    [{ downloaded: 4_000_000, total: 0, percentage: 0 }, "0%", null],
  ])("shows the download progress %j", (progress, percentage, megabytes) => {
    card({ status: "downloading", update: OFFER, progress });
    expect(screen.getByText("Downloading update…")).toBeInTheDocument();
    expect(screen.getByText(percentage)).toBeInTheDocument();
    expect(screen.queryByText(/ MB \/ /)?.textContent ?? null).toBe(megabytes);
  });

  it("shows the updater's error in a red box", () => {
    card({ status: "error", error: "Signature does not match" });
    expect(screen.getByRole("alert")).toHaveTextContent("Signature does not match");
  });
});

describe("UpdatesSetting", () => {
  it("starts no check by itself", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const shell = installFakeShell("settings").handle("plugin:app|version", () => "1.2.1");
      renderInPage(<UpdatesSetting />);
      await act(() => vi.advanceTimersByTimeAsync(60_000));
      expect(shell.callsOf("plugin:updater|check")).toEqual([]);
      expect(badge()).toBe("Up to Date");
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads the version once and reports a check while it runs", async () => {
    const answer = deferred<null>();
    const shell = installFakeShell("settings")
      .handle("plugin:app|version", () => "1.2.1")
      .handle("plugin:updater|check", () => answer.promise)
      .handle("track_event", () => null);
    const user = userEvent.setup();
    renderInPage(<UpdatesSetting />);
    const section = await screen.findByRole("region", { name: "Updates" });
    await waitFor(() => expect(section).toHaveTextContent("v1.2.1"));

    await user.click(within(section).getByRole("button", { name: "Check for updates" }));
    expect(badge()).toBe("Checking...");
    await waitFor(() => expect(shell.callsOf("track_event")).toEqual([{ eventName: "Update Checked", properties: {} }]));
    answer.resolve(null);
    await waitFor(() => expect(badge()).toBe("Up to Date"));
    expect(shell.callsOf("plugin:app|version")).toHaveLength(1);
  });

  it("reports the offered version with the download and the install", async () => {
    const shell = installFakeShell("settings")
      .handle("plugin:app|version", () => "1.2.1")
      .handle("plugin:updater|check", () => ({ version: "1.3.0", currentVersion: "1.2.1", notes: "", date: null }))
      .handle("plugin:updater|download_and_install", () => null)
      .handle("plugin:process|restart", () => null)
      .handle("track_event", () => null);
    const user = userEvent.setup();
    renderInPage(<UpdatesSetting />);
    await user.click(await screen.findByRole("button", { name: "Check for updates" }));
    await user.click(await screen.findByRole("button", { name: "Download Update" }));
    await user.click(await screen.findByRole("button", { name: "Install & Restart" }));
    await waitFor(() => expect(shell.callsOf("plugin:process|restart")).toHaveLength(1));
    expect(shell.callsOf("track_event")).toEqual([
      { eventName: "Update Checked", properties: {} },
      { eventName: "Update Downloaded", properties: { version: "1.3.0" } },
      { eventName: "Update Installed", properties: { version: "1.3.0" } },
    ]);
  });

  it("says Unknown and logs when the version cannot be read", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell("settings").handle("plugin:app|version", () => {
      throw "no app service";
    });
    renderInPage(<UpdatesSetting />);
    await waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to get app version:", "no app service"));
    expect(document.querySelector("[data-update-subtitle]")?.textContent).toBe("vUnknown");
  });
});
