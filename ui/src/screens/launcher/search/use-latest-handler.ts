import { useCallback, useLayoutEffect, useRef } from "react";

/**
 * A handler that keeps its identity from render to render and calls the
 * latest `handler`: a memoised part given it is not drawn again when only
 * its parent's closures are new (as they are at every keystroke).
 */
export function useLatestHandler<Args extends unknown[], Result>(
  handler: (...args: Args) => Result,
): (...args: Args) => Result {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  return useCallback((...args: Args) => latest.current(...args), []);
}
