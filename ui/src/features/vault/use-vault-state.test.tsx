import { act, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { useVaultState } from "./use-vault-state";

describe("useVaultState", () => {
  it("reads the state again on vault://updated", async () => {
    let fileCount = 1;
    const shell = installFakeShell().handle("get_vault_state", () => ({
      path: "/home/u/Prompts",
      file_count: fileCount,
      indexed: true,
    }));
    const { result } = renderPageHook(() => useVaultState());
    await waitFor(() => expect(result.current.data).toEqual({ path: "/home/u/Prompts", fileCount: 1, indexed: true }));
    await waitFor(() => expect(shell.listenerCount("vault://updated")).toBe(1));

    fileCount = 7;
    act(() => shell.emit("vault://updated"));

    await waitFor(() => expect(result.current.data?.fileCount).toBe(7));
  });

  it("shows the watcher's error text in a toast, once per text in a window", async () => {
    const errorToast = vi.spyOn(toast, "error");
    const shell = installFakeShell().handle("get_vault_state", () => ({ path: null, file_count: 0, indexed: false }));
    renderPageHook(() => {
      useVaultState();
      useVaultState();
    });
    await waitFor(() => expect(shell.listenerCount("vault://error")).toBe(2));

    act(() => shell.emit("vault://error", "File watcher error: too many watches"));

    expect(errorToast).toHaveBeenCalledWith("Vault Error", {
      id: "vault-error:File watcher error: too many watches",
      description: "File watcher error: too many watches",
    });
  });
});
