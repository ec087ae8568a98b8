import { act, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useSeeThrough } from "./use-see-through";

describe("useSeeThrough", () => {
  it("reads the window's state, then follows a compositor that starts or stops", async () => {
    const shell = installFakeShell("main").handle("plugin:window|is_see_through", () => false);
    const { result } = renderPageHook(() => useSeeThrough());
    await waitFor(() => expect(result.current).toBe(false));
    expect(shell.callsOf("plugin:window|is_see_through")).toEqual([{ label: "main" }]);

    act(() => shell.emit("window://see-through", true, "main"));
    expect(result.current).toBe(true);
    act(() => shell.emit("window://see-through", false, "main"));
    expect(result.current).toBe(false);
  });
});
