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
  it("queries and commands still run, the remote enhancement and usage report too", async () => {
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
    await waitFor(() => expect(result.current.enhance.data).toEqual({ text: "better" }));
    expect(result.current.enhance.isPaused).toBe(false);
    expect(shell.callsOf("enhance_prompt")).toEqual([{ prompt: "p", mode: "clarity" }]);
    await waitFor(() => expect(shell.callsOf("track_event")).toHaveLength(1));
  });
});
