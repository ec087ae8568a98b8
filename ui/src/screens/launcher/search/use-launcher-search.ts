import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useVaultSearch } from "@/features/vault";
import { failureText } from "@/lib/failure-text";
import { markTyping } from "@/lib/typing-marks";
import { useSearchReport } from "./use-search-report";
import { queryWords } from "./highlight";
import { type ResultRow, toResultRows } from "./result-row";

type Track = (eventName: string, properties: Record<string, unknown>) => void;

/**
 * The launcher's query and the rows drawn for it. Rows are highlighted with
 * the words of the query they answer, so the rows still shown while a
 * keystroke's search runs stay as they are.
 */
export function useLauncherSearch(track: Track) {
  const [query, setQuery] = useState("");
  const search = useVaultSearch(query);
  const { sendSearch, fetchNextPage } = search;

  const changeQuery = useCallback(
    (next: string) => {
      void sendSearch(next);
      markTyping("query-sent", next);
      setQuery(next);
    },
    [sendSearch],
  );
  const clearQuery = useCallback(() => setQuery(""), []);
  const loadMore = useCallback(() => void fetchNextPage({ cancelRefetch: false }), [fetchNextPage]);

  const rowsQuery = useRef(query);
  if (search.data !== undefined && !search.isPlaceholderData && !search.isError) rowsQuery.current = query;
  useLayoutEffect(() => markTyping("rows-committed", rowsQuery.current), [rowsQuery.current]);
  const words = useMemo(() => queryWords(rowsQuery.current), [rowsQuery.current]);
  const shownRows = useRef<readonly ResultRow[]>([]);
  // A failed search keeps the rows of the last one that answered; none of
  // them is listed or acted on, since the backend may no longer serve them.
  const pages = search.isError ? undefined : search.data?.pages;
  const results = useMemo(
    () => toResultRows((pages ?? []).flatMap((page) => page.results), words, shownRows.current),
    [pages, words],
  );
  useLayoutEffect(() => {
    shownRows.current = results;
  }, [results]);
  const shownIds = useMemo(() => results.map((row) => row.prompt.id), [results]);
  useSearchReport(query, results.length, track);

  return {
    query,
    hasQuery: query.trim() !== "",
    changeQuery,
    clearQuery,
    results,
    shownIds,
    /** The query whose rows are on screen. */
    rowsQuery: rowsQuery.current,
    isShowingPreviousRows: search.isPlaceholderData,
    /** A search has answered: the rows are this query's or, while it runs, an earlier one's. */
    answered: search.data !== undefined,
    /** The backend's text when the search itself failed. */
    searchError: search.isError ? failureText(search.error) : null,
    hasMore: search.hasNextPage,
    isFetching: search.isFetching,
    loadMore,
  };
}
