import { act } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "@test/deferred";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useTrackEvent } from "./use-track-event";

describe("useTrackEvent", () => {
  it("returns at once and only logs a failure", async () => {
    const reply = deferred<never>();
    const shell = installFakeShell().handle("track_event", () => reply.promise);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { result } = renderPageHook(() => useTrackEvent());

    let returned: unknown = "pending";
    act(() => {
      returned = result.current("Prompt Copied", { source: "keyboard" });
    });
    expect(returned).toBeUndefined();

    await act(async () => reply.reject("Analytics disabled"));
    await vi.waitFor(() => expect(errors).toHaveBeenCalledTimes(1));
    expect(errors).toHaveBeenCalledWith("[Analytics] Failed to track event:", "Prompt Copied", "Analytics disabled");
    expect(shell.callsOf("track_event")).toHaveLength(1);
  });

  it("logs the report and its completion, with empty properties by default", async () => {
    const shell = installFakeShell().handle("track_event", () => null);
    const logs = vi.spyOn(console, "log").mockImplementation(() => {});
    const { result } = renderPageHook(() => useTrackEvent());

    act(() => result.current("Settings Opened"));

    await vi.waitFor(() => expect(logs).toHaveBeenCalledWith("[Analytics] Event tracked:", "Settings Opened"));
    expect(logs).toHaveBeenCalledWith("[Analytics] Tracking event:", "Settings Opened", {});
    expect(shell.callsOf("track_event")).toEqual([{ eventName: "Settings Opened", properties: {} }]);
  });

  it("sends every report of quick successive calls", async () => {
    const shell = installFakeShell().handle("track_event", () => null);
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { result } = renderPageHook(() => useTrackEvent());

    act(() => {
      result.current("A");
      result.current("B");
    });

    await vi.waitFor(() => expect(shell.callsOf("track_event").map((args) => args.eventName)).toEqual(["A", "B"]));
  });
});
