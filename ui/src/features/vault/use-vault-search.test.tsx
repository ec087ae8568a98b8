import { act, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SearchPage } from "./records";
import { installFakeShell } from "@test/fake-shell";
import { renderPageHook } from "@test/render";
import { fileRow, rows, serveSearch } from "@test/vault-fixture";
import { type SearchPages, nextSearchOffset, useVaultSearch } from "./use-vault-search";

const page = (results: number, total: number): SearchPage => ({
  results: rows(results).map((row) => ({
    filePath: row.file_path,
    title: row.title,
    bodyPreview: row.body_preview,
    isFavorite: false,
    usageCount: 0,
    createdAt: 0,
    modifiedAt: 0,
    lastUsedAt: null,
  })),
  total,
});

describe("next page rule", () => {
  it.each([
    ["a last page of 19 ends the list", page(19, 60), 1, undefined],
    ["two full pages of a total of 40 end the list", page(20, 40), 2, undefined],
    ["a full first page of a total of 25 asks for offset 20", page(20, 25), 1, 20],
    ["an empty page ends the list", page(0, 0), 1, undefined],
  ])("%s", (_name, lastPage, loadedPages, expected) => {
    expect(nextSearchOffset(lastPage, loadedPages, 20)).toBe(expected);
  });
});

const searchOffsets = (shell: ReturnType<typeof installFakeShell>) =>
  shell.callsOf("search_prompts").map((args) => args.offset);

describe("useVaultSearch", () => {
  it("pages the browse list of the empty query and joins the pages", async () => {
    const shell = serveSearch(installFakeShell(), rows(25));
    const { result, queryClient } = renderPageHook(() => useVaultSearch());

    await waitFor(() => expect(result.current.results).toHaveLength(20));
    expect(result.current.total).toBe(25);
    expect(result.current.hasNextPage).toBe(true);
    expect(queryClient.getQueryData(["vault", "search", "", 20, 0])).toBeDefined();

    await act(() => result.current.fetchNextPage());
    await waitFor(() => expect(result.current.results).toHaveLength(25));
    expect(result.current.results[24]?.filePath).toBe("prompt-24.md");
    expect(result.current.hasNextPage).toBe(false);
    expect(shell.callsOf("search_prompts")).toEqual([
      { query: "", limit: 20, offset: 0 },
      { query: "", limit: 20, offset: 20 },
    ]);
  });

  it("keeps the previous text's rows on screen while a new text loads", async () => {
    const files = [fileRow("alpha.md"), fileRow("beta.md")];
    serveSearch(installFakeShell(), files);
    let query = "";
    const { result, rerender } = renderPageHook(() => useVaultSearch(query));
    await waitFor(() => expect(result.current.results).toHaveLength(2));

    query = "alp";
    rerender();
    expect(result.current.results).toHaveLength(2);
    await waitFor(() => expect(result.current.results.map((file) => file.filePath)).toEqual(["alpha.md"]));
  });

  it("sends a new text's search before the view renders it, and the view asks no second time", async () => {
    const files = [fileRow("alpha.md"), fileRow("beta.md")];
    const shell = serveSearch(installFakeShell(), files);
    let query = "";
    const { result, rerender } = renderPageHook(() => useVaultSearch(query));
    await waitFor(() => expect(result.current.results).toHaveLength(2));
    const asked = () => shell.callsOf("search_prompts").map((args) => args.query);

    act(() => void result.current.sendSearch("alp"));
    await waitFor(() => expect(asked()).toEqual(["", "alp"]));
    query = "alp";
    rerender();
    await waitFor(() => expect(result.current.results.map((file) => file.filePath)).toEqual(["alpha.md"]));
    // A second search for the same text would supersede the first one.
    expect(asked()).toEqual(["", "alp"]);
  });

  it("refetches every loaded page from offset 0 on vault://updated", async () => {
    const files = rows(30);
    const shell = serveSearch(installFakeShell(), files);
    const { result } = renderPageHook(() => useVaultSearch());
    await waitFor(() => expect(result.current.hasNextPage).toBe(true));
    await act(() => result.current.fetchNextPage());
    await waitFor(() => expect(result.current.results).toHaveLength(30));
    await waitFor(() => expect(shell.listenerCount("vault://updated")).toBe(1));

    files.splice(0, 5);
    act(() => shell.emit("vault://updated"));

    await waitFor(() => expect(result.current.total).toBe(25));
    expect(searchOffsets(shell)).toEqual([0, 20, 0, 20]);
    expect(result.current.results).toHaveLength(25);
  });

  it.each([
    ["a missing vault folder fails at once, asked once", "Vault folder not found: /media/usb/Prompts", 1],
    ["another failure is asked once more", "Cache database error: disk I/O error", 2],
  ])("%s", async (_case, failure, asked) => {
    const shell = installFakeShell().handle("search_prompts", () => {
      throw failure;
    });
    const { result } = renderPageHook(() => useVaultSearch());
    await waitFor(() => expect(result.current.isError).toBe(true), { timeout: 5000 });
    expect(result.current.error).toBe(failure);
    expect(shell.callsOf("search_prompts")).toHaveLength(asked);
  });

  it("moves a renamed file in the cached results of every search text, then refetches", async () => {
    const files = [fileRow("plan.md", { title: "Weekly plan" }), fileRow("other.md", { title: "Plan B" })];
    const shell = serveSearch(installFakeShell(), files);
    let query = "";
    const { result, rerender, queryClient } = renderPageHook(() => useVaultSearch(query));
    await waitFor(() => expect(result.current.results).toHaveLength(2));
    query = "weekly";
    rerender();
    await waitFor(() => expect(result.current.results).toHaveLength(1));
    await waitFor(() => expect(shell.listenerCount("vault://renamed")).toBe(1));
    const fetchesBefore = shell.callsOf("search_prompts").length;

    act(() => shell.emit("vault://renamed", { old_path: "plan.md", new_path: "archive/plan.md" }));

    const pathsOf = (text: string) =>
      queryClient
        .getQueryData<SearchPages>(["vault", "search", text, 20, 0])
        ?.pages.flatMap((cached) => cached.results.map((file) => file.filePath));
    expect(pathsOf("")).toEqual(["archive/plan.md", "other.md"]);
    expect(pathsOf("weekly")).toEqual(["archive/plan.md"]);
    await waitFor(() => expect(shell.callsOf("search_prompts").length).toBeGreaterThan(fetchesBefore));
  });

  it("removes its listeners when the view goes away", async () => {
    const shell = serveSearch(installFakeShell(), []);
    const { unmount } = renderPageHook(() => useVaultSearch());
    await waitFor(() => expect(shell.listenerCount("vault://updated")).toBe(1));
    unmount();
    await waitFor(() => expect(shell.listenerCount("vault://updated")).toBe(0));
    expect(shell.listenerCount("vault://renamed")).toBe(0);
  });
});
