import {
  type InfiniteData,
  type QueryClient,
  infiniteQueryOptions,
  keepPreviousData,
  useInfiniteQuery,
  useQueryClient,
} from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { searchPrompts } from "./api";
import type { RenameEvent, SearchPage } from "./records";
import { markTyping } from "@/lib/typing-marks";
import { SEARCH_SUPERSEDED, VAULT_FOLDER_NOT_FOUND } from "@/shell/backend-texts";
import { listen, loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { vaultKeys } from "./keys";

/** The backend's answer to a search that a newer keystroke made pointless. */
export const isSupersededSearch = (error: unknown) =>
  typeof error === "string" && error.startsWith(SEARCH_SUPERSEDED);

const isMissingFolder = (error: unknown) => typeof error === "string" && error.startsWith(VAULT_FOLDER_NOT_FOUND);

export type SearchPages = InfiniteData<SearchPage, number>;

/** The offset of the next page, or undefined when the list is complete. */
export function nextSearchOffset(lastPage: SearchPage, loadedPages: number, limit: number): number | undefined {
  const offset = loadedPages * limit;
  return lastPage.results.length >= limit && offset < lastPage.total ? offset : undefined;
}

function moveRenamedFile(pages: SearchPages, { old_path, new_path }: RenameEvent): SearchPages {
  return {
    ...pages,
    pages: pages.pages.map((page) => ({
      ...page,
      results: page.results.map((file) => (file.filePath === old_path ? { ...file, filePath: new_path } : file)),
    })),
  };
}

/** Moves cached results of every search text to the new path, then refetches. */
export function applyRename(queryClient: QueryClient, rename: RenameEvent): Promise<void> {
  queryClient.setQueriesData<SearchPages>({ queryKey: vaultKeys.allSearches }, (pages) =>
    pages === undefined ? pages : moveRenamedFile(pages, rename),
  );
  return queryClient.invalidateQueries({ queryKey: vaultKeys.all });
}

const searchQuery = (query: string, limit: number) =>
  infiniteQueryOptions({
    queryKey: vaultKeys.search(query, limit),
    // Marked as the reply comes, before the cache hands it to the views.
    queryFn: ({ pageParam }) =>
      searchPrompts(query, limit, pageParam).then((page) => {
        if (pageParam === 0) markTyping("rows-received", query);
        return page;
      }),
    initialPageParam: 0,
    getNextPageParam: (lastPage, allPages) => nextSearchOffset(lastPage, allPages.length, limit),
    placeholderData: keepPreviousData,
    staleTime: 60_000,
    gcTime: 600_000,
    // A superseded search is never asked again: a newer one is on its way,
    // and asking again would supersede that one in turn. Nor one that found
    // the vault folder missing, so the launcher says so at once; the
    // folder's return is announced ("vault://updated").
    retry: (failures, error) => !isSupersededSearch(error) && !isMissingFolder(error) && failures < 1,
    refetchOnWindowFocus: false,
  });

/**
 * The paged search; `results` joins every loaded page in order. `sendSearch`
 * asks for a query's first page at once, so a keystroke's search leaves
 * before the page renders the new query (the hook would ask only after); it
 * settles once that page is in the cache or the search failed.
 */
export function useVaultSearch(query = "", limit = 20) {
  const queryClient = useQueryClient();

  useShellListeners(
    () => [
      loggedRegistration(
        listen("vault://updated", () => void queryClient.invalidateQueries({ queryKey: vaultKeys.all })),
        "Failed to listen for vault updates:",
      ),
      loggedRegistration(
        listen<RenameEvent>("vault://renamed", ({ payload }) => void applyRename(queryClient, payload)),
        "Failed to listen for vault renames:",
      ),
    ],
    [queryClient],
  );

  const search = useInfiniteQuery(searchQuery(query, limit));
  const sendSearch = useCallback(
    (nextQuery: string) => queryClient.prefetchInfiniteQuery(searchQuery(nextQuery, limit)),
    [queryClient, limit],
  );

  // A rejection of the shown query as superseded is not its answer: the
  // rows shown before stay, and the query is asked again.
  const superseded = isSupersededSearch(search.error);
  const shown = useRef(search.data);
  if (!superseded) shown.current = search.data;
  const { refetch, isFetching } = search;
  useEffect(() => {
    if (superseded && !isFetching) void refetch();
  }, [superseded, isFetching, refetch]);

  const data = superseded ? shown.current : search.data;
  const pages = data?.pages ?? [];
  return {
    ...search,
    data,
    error: superseded ? null : search.error,
    isError: !superseded && search.isError,
    isPlaceholderData: superseded || search.isPlaceholderData,
    results: pages.flatMap((page) => page.results),
    total: pages[0]?.total ?? 0,
    sendSearch,
  };
}
