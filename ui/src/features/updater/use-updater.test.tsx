import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { DOWNLOAD_PROGRESS_EVENT } from "./api";
import { AUTOMATIC_CHECK_DELAY_MS, useUpdater } from "./use-updater";

const OFFER = { version: "1.3.0", currentVersion: "1.2.1", notes: "Faster search", date: "2026-03-05" };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Lets the fake shell's replies through. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

function offering(update: unknown = OFFER): FakeShell {
  return installFakeShell().handle("plugin:updater|check", () => update);
}

describe("useUpdater", () => {
  it("checks once, two seconds after the page loads", async () => {
    const shell = offering(null);
    const { result } = renderPageHook(() => useUpdater());

    await act(() => vi.advanceTimersByTimeAsync(AUTOMATIC_CHECK_DELAY_MS - 1));
    expect(shell.callsOf("plugin:updater|check")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await settle();

    expect(shell.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(result.current).toMatchObject({ status: "idle", updateInfo: null, error: null });
  });

  it.each([
    ["leaving the page first cancels it", true, true],
    ["no automatic check when turned off", false, false],
  ])("%s", async (_, automaticCheck, leaveEarly) => {
    const shell = offering();
    const { unmount } = renderPageHook(() => useUpdater(automaticCheck));
    if (leaveEarly) unmount();
    await act(() => vi.advanceTimersByTimeAsync(AUTOMATIC_CHECK_DELAY_MS * 2));
    expect(shell.callsOf("plugin:updater|check")).toHaveLength(0);
  });

  it("offers a found update and reports its download as it goes", async () => {
    const download = deferred<null>();
    const shell = offering().handle("plugin:updater|download_and_install", () => {
      expect(shell.listenerCount(DOWNLOAD_PROGRESS_EVENT)).toBe(1);
      shell.emit(DOWNLOAD_PROGRESS_EVENT, { event: "Started", data: { contentLength: 3_145_728 } }, "main");
      shell.emit(DOWNLOAD_PROGRESS_EVENT, { event: "Progress", data: { chunkLength: 1_572_864 } }, "main");
      return download.promise;
    });
    const { result } = renderPageHook(() => useUpdater(false));

    await act(() => result.current.checkForUpdates());
    expect(result.current.status).toBe("available");
    expect(result.current.updateInfo).toEqual({
      version: "1.3.0",
      currentVersion: "1.2.1",
      releaseNotes: "Faster search",
      releaseDate: "2026-03-05",
    });

    let downloading!: Promise<void>;
    act(() => {
      downloading = result.current.downloadAndInstall();
    });
    await settle();
    expect(result.current.status).toBe("downloading");
    expect(result.current.progress).toEqual({ downloaded: 1_572_864, total: 3_145_728, percentage: 50 });

    shell.emit(DOWNLOAD_PROGRESS_EVENT, { event: "Finished", data: {} }, "main");
    download.resolve(null);
    await act(() => downloading);
    expect(result.current.status).toBe("downloaded");
    expect(result.current.progress).toEqual({ downloaded: 3_145_728, total: 3_145_728, percentage: 100 });
    await settle();
    expect(shell.listenerCount(DOWNLOAD_PROGRESS_EVENT)).toBe(0);

    await act(() => result.current.relaunch());
    expect(result.current.status).toBe("installing");
    expect(shell.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a manifest without a date gives no release date", async () => {
    offering({ ...OFFER, date: null });
    const { result } = renderPageHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdates());
    expect(result.current.updateInfo).not.toHaveProperty("releaseDate");
  });

  it("refuses a download before an update was found", async () => {
    const shell = offering(null);
    const { result } = renderPageHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdates());

    await act(() => result.current.downloadAndInstall());

    expect(result.current).toMatchObject({ status: "idle", error: "No update available", progress: null });
    expect(shell.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
  });

  const operations = {
    check: { command: "plugin:updater|check", log: "Failed to check for updates:", fallback: "Failed to check for updates" },
    download: {
      command: "plugin:updater|download_and_install",
      log: "Failed to download and install update:",
      fallback: "Failed to download update",
    },
    relaunch: { command: "plugin:process|restart", log: "Failed to relaunch:", fallback: "Failed to restart application" },
  } as const;

  it.each(
    (Object.keys(operations) as (keyof typeof operations)[]).flatMap((operation) => [
      [operation, "signature does not match the update", "signature does not match the update"],
      [operation, { message: "connection refused" }, "connection refused"],
      [operation, "", operations[operation].fallback],
      [operation, null, operations[operation].fallback],
    ]),
  )("a failed %s with %j shows %j", async (operation, failure, shown) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { command, log } = operations[operation];
    const shell = offering().handle(command, () => {
      throw failure;
    });
    const { result } = renderPageHook(() => useUpdater(false));
    if (operation !== "check") await act(() => result.current.checkForUpdates());

    await act(() =>
      ({ check: result.current.checkForUpdates, download: result.current.downloadAndInstall, relaunch: result.current.relaunch })[
        operation
      ](),
    );

    expect(result.current).toMatchObject({ status: "error", error: shown });
    expect(errors).toHaveBeenCalledWith(log, failure);
    await settle();
    expect(shell.listenerCount(DOWNLOAD_PROGRESS_EVENT)).toBe(0);
  });
});
