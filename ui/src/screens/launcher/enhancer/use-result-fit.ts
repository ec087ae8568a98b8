import { type RefObject, useCallback, useEffect, useRef } from "react";
import type { EnhancerResultsHandle } from "@/features/enhancer";
import type { ResultBlocks } from "./use-panel-window";

export interface ResultFitParts {
  inputBlock: RefObject<HTMLDivElement | null>;
  footer: RefObject<HTMLDivElement | null>;
  resultArea: RefObject<HTMLDivElement | null>;
  resultContent: RefObject<HTMLDivElement | null>;
  results: RefObject<EnhancerResultsHandle | null>;
}

const verticalPadding = (element: Element) => {
  const style = getComputedStyle(element);
  return (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
};

/**
 * While a finished result is shown, the window fits it: once when it
 * appears (after `onShown`), on every size change of its content (at most
 * once per frame) and when the result view asks. Returns that request.
 */
export function useResultFit(
  parts: ResultFitParts,
  fitWindow: (blocks: ResultBlocks) => Promise<void>,
  showsResult: boolean,
  onShown: () => void,
): () => void {
  const { inputBlock, footer, resultArea, resultContent, results } = parts;
  const fitResult = useCallback(() => {
    if (!resultArea.current || !inputBlock.current || !footer.current) return;
    const content = results.current?.getContentHeight() ?? resultContent.current?.scrollHeight ?? 0;
    void fitWindow({
      inputBlock: inputBlock.current.getBoundingClientRect().height,
      footer: footer.current.getBoundingClientRect().height,
      content: content === 0 ? 0 : content + verticalPadding(resultContent.current ?? resultArea.current),
    });
  }, [fitWindow, inputBlock, footer, resultArea, resultContent, results]);

  const showsResultNow = useRef(showsResult);
  showsResultNow.current = showsResult;
  const requestFit = useCallback(() => {
    if (showsResultNow.current) fitResult();
  }, [fitResult]);

  useEffect(() => {
    if (!showsResult) return;
    onShown();
    const frame = requestAnimationFrame(fitResult);
    let pendingFrame = 0;
    const observer = new ResizeObserver(() => {
      if (pendingFrame === 0)
        pendingFrame = requestAnimationFrame(() => {
          pendingFrame = 0;
          fitResult();
        });
    });
    if (resultContent.current) observer.observe(resultContent.current);
    return () => {
      cancelAnimationFrame(frame);
      cancelAnimationFrame(pendingFrame);
      observer.disconnect();
    };
    // Shown once per appearance of a result, not again for a new callback.
  }, [showsResult, fitResult]);

  return requestFit;
}
