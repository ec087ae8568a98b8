import { useEffect } from "react";

export const SEARCH_REPORT_DELAY_MS = 500;

/**
 * Reports "Search Performed" once the query and the number of loaded rows
 * have rested for a moment; a blank query reports nothing.
 */
export function useSearchReport(
  query: string,
  loadedRows: number,
  track: (eventName: string, properties: Record<string, unknown>) => void,
): void {
  useEffect(() => {
    if (query.trim() === "") return;
    const timer = setTimeout(
      () =>
        track("Search Performed", {
          query_length: query.length,
          result_count: loadedRows,
          has_results: loadedRows > 0,
          total_prompt_count: loadedRows,
        }),
      SEARCH_REPORT_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [query, loadedRows, track]);
}
