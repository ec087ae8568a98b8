import { act, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { toPromptItem } from "./records";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { fileRow, serveSearch } from "@test/vault-fixture";
import { vaultStateQuery } from "./queries";
import { usePromptMutations } from "./use-prompt-mutations";
import { useVaultSearch } from "./use-vault-search";

function useListWithMutations() {
  return { search: useVaultSearch(""), mutations: usePromptMutations("") };
}

async function renderList(shell: FakeShell) {
  const rendered = renderPageHook(useListWithMutations);
  await waitFor(() => expect(rendered.result.current.search.results).toHaveLength(3));
  const searchCalls = () => shell.callsOf("search_prompts").length;
  return { ...rendered, searchCalls };
}

const favorites = (files: { isFavorite: boolean }[]) => files.map((file) => file.isFavorite);
const paths = (files: { filePath: string }[]) => files.map((file) => file.filePath);

describe("optimistic favourite", () => {
  it("flips the row at once and puts it back when the command fails", async () => {
    const files = [fileRow("a.md"), fileRow("b.md"), fileRow("c.md")];
    const reply = deferred();
    const shell = serveSearch(installFakeShell(), files).handle("toggle_favorite_vault", () => reply.promise);
    const { result, searchCalls } = await renderList(shell);
    const before = searchCalls();
    const prompt = toPromptItem(result.current.search.results[1]!);

    act(() => result.current.mutations.toggleFavoriteMutation.mutate({ prompt }));
    await waitFor(() => expect(favorites(result.current.search.results)).toEqual([false, true, false]));
    expect(shell.callsOf("toggle_favorite_vault")).toEqual([{ filePath: "b.md" }]);

    await act(async () => reply.reject("File is not indexed"));
    await waitFor(() => expect(result.current.mutations.toggleFavoriteMutation.isError).toBe(true));
    expect(favorites(result.current.search.results)).toEqual([false, false, false]);
    await waitFor(() => expect(searchCalls()).toBeGreaterThan(before));
  });

  it("keeps the change when an older search reply arrives after it", async () => {
    const files = [fileRow("a.md"), fileRow("b.md"), fileRow("c.md")];
    const shell = serveSearch(installFakeShell(), files);
    const { result, queryClient } = await renderList(shell);

    const staleReply = deferred<unknown>();
    shell.handle("search_prompts", () => staleReply.promise);
    act(() => void queryClient.invalidateQueries({ queryKey: ["vault", "search"] }));
    await waitFor(() => expect(result.current.search.isFetching).toBe(true));

    const toggled = deferred();
    shell.handle("toggle_favorite_vault", () => toggled.promise);
    act(() => result.current.mutations.toggleFavoriteMutation.mutate({ prompt: toPromptItem(result.current.search.results[0]!) }));
    await waitFor(() => expect(favorites(result.current.search.results)).toEqual([true, false, false]));

    staleReply.resolve({ results: files, total: 3 });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(favorites(result.current.search.results)).toEqual([true, false, false]);
  });

  it("changes nothing locally without cached pages and still invalidates the vault queries", async () => {
    const shell = installFakeShell()
      .handle("toggle_favorite_vault", () => null)
      .handle("get_vault_state", () => ({ path: "/v", file_count: 1, indexed: true }));
    const { result, queryClient } = renderPageHook(() => usePromptMutations("draft"));
    await queryClient.prefetchQuery(vaultStateQuery);
    const prompt = toPromptItem({
      filePath: "a.md",
      title: "a",
      bodyPreview: "",
      isFavorite: false,
      usageCount: 0,
      createdAt: 0,
      modifiedAt: 0,
      lastUsedAt: null,
    });

    await act(() => result.current.toggleFavoriteMutation.mutateAsync({ prompt }));
    expect(queryClient.getQueryData(["vault", "search", "draft", 20, 0])).toBeUndefined();
    expect(queryClient.getQueryState(["vault", "state"])?.isInvalidated).toBe(true);
    expect(shell.callsOf("toggle_favorite_vault")).toEqual([{ filePath: "a.md" }]);
  });
});

describe("optimistic delete", () => {
  it("restores a row whose deletion failed exactly where it was", async () => {
    const files = [fileRow("a.md"), fileRow("b.md"), fileRow("c.md")];
    const reply = deferred();
    const shell = serveSearch(installFakeShell(), files).handle("delete_vault_file", () => reply.promise);
    const { result } = await renderList(shell);

    act(() => result.current.mutations.deletePromptMutation.mutate({ prompt: toPromptItem(result.current.search.results[1]!) }));
    await waitFor(() => expect(paths(result.current.search.results)).toEqual(["a.md", "c.md"]));
    expect(result.current.search.total).toBe(3);

    await act(async () => reply.reject("Prompt not found: b.md"));
    await waitFor(() => expect(result.current.mutations.deletePromptMutation.isError).toBe(true));
    expect(paths(result.current.search.results)).toEqual(["a.md", "b.md", "c.md"]);
  });

  it("shows the row gone at once and the corrected total after the refetch", async () => {
    const files = [fileRow("a.md"), fileRow("b.md"), fileRow("c.md")];
    const shell = serveSearch(installFakeShell(), files).handle("delete_vault_file", (args) => {
      files.splice(files.findIndex((file) => file.file_path === args.filePath), 1);
    });
    const { result } = await renderList(shell);

    act(() => result.current.mutations.deletePromptMutation.mutate({ prompt: toPromptItem(result.current.search.results[0]!) }));

    await waitFor(() => expect(result.current.search.total).toBe(2));
    expect(paths(result.current.search.results)).toEqual(["b.md", "c.md"]);
  });
});

describe("other prompt changes", () => {
  it("invalidates the vault queries after a successful save only", async () => {
    const shell = installFakeShell()
      .handle("get_vault_state", () => ({ path: "/v", file_count: 0, indexed: true }))
      .handle("create_vault_file", () => "/v/new-prompt.md")
      .handle("update_vault_file", () => {
        throw "File not found: gone.md";
      });
    const { result, queryClient } = renderPageHook(() => usePromptMutations(""));
    await queryClient.prefetchQuery(vaultStateQuery);
    const invalidated = () => queryClient.getQueryState(["vault", "state"])?.isInvalidated;

    await act(() =>
      expect(result.current.updatePromptMutation.mutateAsync({ filePath: "gone.md", content: "x" })).rejects.toBe(
        "File not found: gone.md",
      ),
    );
    expect(invalidated()).toBe(false);

    await act(async () => {
      await expect(result.current.createPromptMutation.mutateAsync("---\ntitle: New prompt\n---\n")).resolves.toBe(
        "/v/new-prompt.md",
      );
    });
    expect(invalidated()).toBe(true);
    expect(shell.callsOf("create_vault_file")).toEqual([{ content: "---\ntitle: New prompt\n---\n" }]);
  });
});
