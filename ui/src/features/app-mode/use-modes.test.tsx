import { act, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { deferred } from "@test/deferred";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useAppMode } from "./use-app-mode";
import { useEnhancerMode } from "@/features/enhancer";

describe("useAppMode", () => {
  it("shows a new mode only once the stored value is read back", async () => {
    let stored = "search";
    const saved = deferred();
    const shell = installFakeShell()
      .handle("get_app_mode", () => stored)
      .handle("set_app_mode", async (args) => {
        await saved.promise;
        stored = String(args.mode);
      });
    const { result } = renderPageHook(() => useAppMode());
    await waitFor(() => expect(result.current.isLoading).toBe(false));

    act(() => result.current.toggleMode());
    await waitFor(() => expect(shell.callsOf("set_app_mode")).toEqual([{ mode: "enhancer" }]));
    expect(result.current.mode).toBe("search");

    saved.resolve();
    await waitFor(() => expect(result.current.mode).toBe("enhancer"));
  });

  it("keeps the mode when storing fails", async () => {
    const shell = installFakeShell()
      .handle("get_app_mode", () => "search")
      .handle("set_app_mode", () => {
        throw "failed to write config at /c/quillbeacon.json: read-only";
      });
    const { result } = renderPageHook(() => useAppMode());
    await waitFor(() => expect(result.current.isLoading).toBe(false));

    act(() => result.current.setMode("enhancer"));
    await waitFor(() => expect(shell.callsOf("set_app_mode")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(result.current.mode).toBe("search");
    expect(shell.callsOf("get_app_mode")).toHaveLength(1);
  });

  it("toggles an unknown stored mode to search first", async () => {
    const shell = installFakeShell()
      .handle("get_app_mode", () => "compact")
      .handle("set_app_mode", () => null);
    const { result } = renderPageHook(() => useAppMode());
    await waitFor(() => expect(result.current.mode).toBe("compact"));

    act(() => result.current.toggleMode());
    await waitFor(() => expect(shell.callsOf("set_app_mode")).toEqual([{ mode: "search" }]));
  });
});

describe("useEnhancerMode", () => {
  it("shows a new style at once and the stored one again after a failed change", async () => {
    const stored = deferred();
    const shell = installFakeShell()
      .handle("getEnhancerMode", () => "detailed")
      .handle("setEnhancerMode", () => stored.promise);
    const { result } = renderPageHook(() => useEnhancerMode());
    await waitFor(() => expect(result.current.mode).toBe("detailed"));

    act(() => result.current.setMode("creative"));
    await waitFor(() => expect(result.current.mode).toBe("creative"));
    expect(shell.callsOf("setEnhancerMode")).toEqual([{ mode: "creative" }]);

    await act(async () => stored.reject("failed to write config at /c/quillbeacon.json: disk full"));
    await waitFor(() => expect(shell.callsOf("getEnhancerMode")).toHaveLength(2));
    await waitFor(() => expect(result.current.mode).toBe("detailed"));
  });

  it("is clarity while no style is known", () => {
    installFakeShell().handle("getEnhancerMode", () => new Promise(() => {}));
    const { result } = renderPageHook(() => useEnhancerMode());
    expect(result.current).toMatchObject({ mode: "clarity", isLoading: true });
  });
});
