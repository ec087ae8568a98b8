import { useCallback, useEffect, useRef } from "react";
import type { ResultRow } from "./result-row";

const NEAR_END_PX = 100;

export interface PagingOptions {
  onLoadMore?: () => void;
  hasMore: boolean;
  /** Any fetch of the shown query; the next page waits for it. */
  isFetching: boolean;
}

/**
 * Runs the callback once the next frame is drawn, when reading sizes costs
 * nothing; read sooner, after new rows went in, they hold that frame back by
 * a full layout. Returns the cancel.
 */
function afterNextPaint(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * The result list's scrolling: back to the top for a new query, and the
 * next page asked for near the end. That is also asked when rows arrive or a
 * fetch settles: a first page that does not fill the list cannot be
 * scrolled, and a refetch (the vault changed) that ran while the user
 * reached the end held that request back.
 */
export function usePaletteScroll(query: string, results: readonly ResultRow[], { onLoadMore, hasMore, isFetching }: PagingOptions) {
  const viewport = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      // At once: a smooth scroll would redraw the list in every frame of it
      // while the next keys' rows arrive.
      viewport.current?.scrollTo({ top: 0, behavior: "instant" });
    });
    return () => cancelAnimationFrame(frame);
  }, [query]);

  const loadMoreNearEnd = useCallback(() => {
    const element = viewport.current;
    if (!onLoadMore || !hasMore || isFetching || element === null) return;
    if (element.scrollTop + element.clientHeight >= element.scrollHeight - NEAR_END_PX) onLoadMore();
  }, [onLoadMore, hasMore, isFetching]);
  useEffect(() => afterNextPaint(loadMoreNearEnd), [results, loadMoreNearEnd]);

  return { viewport, loadMoreNearEnd };
}
