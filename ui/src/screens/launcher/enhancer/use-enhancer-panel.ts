import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { type EnhancerResultsHandle, type EnhancerResultsState, useEnhancerMode } from "@/features/enhancer";
import { usePanelKeys } from "./use-panel-keys";
import { usePanelWindow } from "./use-panel-window";
import { useResultFit } from "./use-result-fit";

export interface EnhancerPanelOptions {
  query: string;
  onQueryChange: (text: string) => void;
  initialResult: string;
  inputExpanded: boolean;
  onInputExpandedChange: (expanded: boolean) => void;
  inputRef: RefObject<HTMLTextAreaElement | HTMLInputElement | null>;
  onHideWindow: () => void;
}

const HIDE_AFTER_COPY_MS = 500;

const NO_RESULT: EnhancerResultsState = {
  hasResult: false,
  isLoading: false,
  copied: false,
  hasError: false,
  resultPreview: "",
};

const nextFrame = (action: () => void) => requestAnimationFrame(() => action());

/**
 * The enhancer panel's state: which layout shows (the input, or the result
 * with a one-row input above it, which the user can expand over the result),
 * the runs it asks for, its keys, where the focus goes, and the window's
 * height following the input or fitting the result.
 */
export function useEnhancerPanel({
  query,
  onQueryChange,
  initialResult,
  inputExpanded: expanded,
  onInputExpandedChange: setExpanded,
  inputRef,
  onHideWindow,
}: EnhancerPanelOptions) {
  const { mode: style } = useEnhancerMode();
  const [trigger, setTrigger] = useState(0);
  const [result, setResult] = useState<EnhancerResultsState>({ ...NO_RESULT, hasResult: initialResult !== "" });
  const [inputScrolls, setInputScrolls] = useState(false);

  const field = useRef<HTMLTextAreaElement | null>(null);
  const inputBlock = useRef<HTMLDivElement>(null);
  const footer = useRef<HTMLDivElement>(null);
  const resultArea = useRef<HTMLDivElement>(null);
  const resultContent = useRef<HTMLDivElement>(null);
  const results = useRef<EnhancerResultsHandle>(null);
  const windowHeight = usePanelWindow(setInputScrolls);

  const resultLayout = (result.isLoading || result.hasResult || result.hasError) && !expanded;
  const expandedOverResult = expanded && result.hasResult;
  const inputLayout = !resultLayout;
  const blank = query.trim() === "";

  const setField = useCallback(
    (element: HTMLTextAreaElement | null) => {
      field.current = element;
      inputRef.current = element;
    },
    [inputRef],
  );
  const focusField = () => nextFrame(() => field.current?.focus());
  const focusResult = () => nextFrame(() => results.current?.focusResult());

  function enhance(): void {
    windowHeight.rememberInputHeight();
    setExpanded(false);
    if (!blank) setTrigger((count) => count + 1);
  }

  function clear(): void {
    onQueryChange("");
    results.current?.handleReset();
    setResult({ ...NO_RESULT });
    void windowHeight.restoreInputHeight();
    focusField();
  }

  function toggle(): void {
    if (!result.hasResult && !result.isLoading) return;
    const next = !expanded;
    setExpanded(next);
    if (next) windowHeight.animateNextChange();
    else focusResult();
  }

  async function copyAndHide(): Promise<void> {
    if (await results.current?.handleCopy()) setTimeout(onHideWindow, HIDE_AFTER_COPY_MS);
  }

  usePanelKeys({
    clear,
    toggle,
    copy: () => {
      if (!result.hasResult || result.isLoading) return false;
      void copyAndHide();
      return true;
    },
  });

  // Shown: the field has the focus (in the result layout, the result takes it below).
  useEffect(() => {
    if (inputLayout) focusField();
  }, []);

  useEffect(() => {
    if (expanded) focusField();
  }, [expanded]);

  useLayoutEffect(() => {
    if (!inputLayout) return;
    windowHeight.enterInputLayout(expandedOverResult ? null : (inputBlock.current?.getBoundingClientRect().height ?? null));
  }, [inputLayout]);

  useEffect(() => {
    if (inputLayout && !expandedOverResult) windowHeight.followInput(field.current);
  }, [query, inputLayout, expandedOverResult, windowHeight]);

  const requestFit = useResultFit(
    { inputBlock, footer, resultArea, resultContent, results },
    windowHeight.fitResult,
    resultLayout && result.hasResult && !result.isLoading,
    focusResult,
  );

  /** A focus into the one-row field over a result expands it. */
  const onFieldFocus = () => {
    if (!resultLayout) return;
    setExpanded(true);
    windowHeight.animateNextChange();
  };

  return {
    style,
    trigger,
    result,
    setResult,
    inputScrolls,
    resultLayout,
    inputLayout,
    expandedOverResult,
    blank,
    showNewButton: !blank || result.hasResult || result.hasError,
    refs: { field, setField, inputBlock, footer, resultArea, resultContent, results },
    enhance,
    clear,
    toggle,
    copyAndHide: () => void copyAndHide(),
    onFieldFocus,
    requestFit,
  };
}
