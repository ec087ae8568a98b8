import { onlineManager } from "@tanstack/react-query";
import { act, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useTrackEvent } from "@/features/analytics";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useEnhancePrompt } from "@/features/enhancer";
import { useVaultSearch } from "@/features/vault";

afterEach(() => onlineManager.setOnline(true));

describe("while the web view reports itself offline", () => {
  it("local queries and commands still run, the two remote calls wait", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const shell = installFakeShell()
      .handle("search_prompts", () => ({ results: [], total: 0 }))
      .handle("enhance_prompt", () => ({ text: "better" }))
      .handle("track_event", () => null);
    onlineManager.setOnline(false);

    const { result } = renderPageHook(() => ({
      search: useVaultSearch("draft"),
      enhance: useEnhancePrompt(),
      track: useTrackEvent(),
    }));
    act(() => {
      result.current.enhance.mutate({ prompt: "p", mode: "clarity" });
      result.current.track("Prompt Enhanced");
    });

    await waitFor(() => expect(result.current.search.isSuccess).toBe(true));
    expect(result.current.enhance.isPaused).toBe(true);
    expect(shell.callsOf("enhance_prompt")).toEqual([]);
    expect(shell.callsOf("track_event")).toEqual([]);

    act(() => onlineManager.setOnline(true));
    await waitFor(() => expect(shell.callsOf("enhance_prompt")).toHaveLength(1));
    await waitFor(() => expect(shell.callsOf("track_event")).toHaveLength(1));
  });
});
