import { act, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { AUTOSTART_UNSUPPORTED, useAutostart } from "./use-autostart";

describe("useAutostart", () => {
  it("outside the shell asks nothing and refuses to switch", async () => {
    const { result } = renderPageHook(() => useAutostart());
    expect(result.current).toMatchObject({ isSupported: false, isLoading: false, enabled: false, error: null });

    await expect(result.current.updateAutostart(true)).rejects.toThrow(AUTOSTART_UNSUPPORTED);
    expect(result.current).toMatchObject({ isLoading: false, enabled: false, error: null });
    expect(AUTOSTART_UNSUPPORTED).toBe("Autostart is only available in the desktop app.");
  });

  it("reads the state on mount and switches it", async () => {
    const shell = installFakeShell("settings").handle("plugin:autostart|is_enabled", () => false);
    const { result } = renderPageHook(() => useAutostart());
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.enabled).toBe(false);

    await act(() => result.current.updateAutostart(true));
    expect(shell.callsOf("plugin:autostart|enable")).toHaveLength(1);
    expect(result.current).toMatchObject({ enabled: true, isLoading: false, error: null });

    await act(() => result.current.updateAutostart(false));
    expect(shell.callsOf("plugin:autostart|disable")).toHaveLength(1);
    expect(result.current.enabled).toBe(false);
  });

  it("keeps a failure as its error text and passes a switching failure on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell()
      .handle("plugin:autostart|is_enabled", () => {
        throw "login item unavailable";
      })
      .handle("plugin:autostart|enable", () => {
        throw "cannot write the autostart entry";
      });
    const { result } = renderPageHook(() => useAutostart());
    await waitFor(() => expect(result.current.error).toBe("login item unavailable"));
    expect(errors).toHaveBeenCalledWith("Failed to load autostart state:", "login item unavailable");

    await act(() => expect(result.current.updateAutostart(true)).rejects.toBe("cannot write the autostart entry"));
    expect(result.current).toMatchObject({ enabled: false, isLoading: false, error: "cannot write the autostart entry" });
    expect(errors).toHaveBeenCalledWith("Failed to update autostart:", "cannot write the autostart entry");
  });
});
