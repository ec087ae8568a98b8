import { CheckIcon, ChevronDownIcon, PlusIcon } from "lucide-react";
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { LauncherFooterBar } from "@/features/footer";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { Kbd, KbdGroup } from "@/kit/kbd";
import { ScrollArea } from "@/kit/scroll-area";
import { Separator } from "@/kit/separator";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { EnhancerResults, type EnhancerResultsHandle, type EnhancerResultsState } from "./EnhancerResults";
import { StyleSelect } from "./StyleSelect";
import { usePanelKeys } from "./use-panel-keys";
import { usePanelWindow } from "./use-panel-window";
import { useEnhancerMode } from "./use-enhancer-mode";

export interface EnhancerPanelProps {
  query: string;
  onQueryChange: (text: string) => void;
  initialResult: string;
  onResultChange: (text: string) => void;
  /** The input-expanded flag, when the launcher keeps it; otherwise the panel keeps its own. */
  inputExpandedOverride?: boolean;
  onInputExpandedOverrideChange?: (expanded: boolean) => void;
  /** The text field, shared with the launcher, which focuses it. */
  inputRef: RefObject<HTMLTextAreaElement | HTMLInputElement | null>;
  onModeToggle: () => void;
  onOpenSettings: () => void;
  onHideWindow: () => void;
}

const HIDE_AFTER_COPY_MS = 500;

const nextFrame = (action: () => void) => requestAnimationFrame(() => action());

function Keys({ keys }: { keys: string[] }) {
  return (
    <KbdGroup>
      {keys.map((key) => (
        <Kbd key={key}>{key}</Kbd>
      ))}
    </KbdGroup>
  );
}

const verticalPadding = (element: Element) => {
  const style = getComputedStyle(element);
  return (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
};

/** The launcher's content in enhancer mode: a rough prompt in, an improved one out. */
export function EnhancerPanel({
  query,
  onQueryChange,
  initialResult,
  onResultChange,
  inputExpandedOverride,
  onInputExpandedOverrideChange,
  inputRef,
  onModeToggle,
  onOpenSettings,
  onHideWindow,
}: EnhancerPanelProps) {
  const { mode: style } = useEnhancerMode();
  const [ownExpanded, setOwnExpanded] = useState(false);
  const expanded = inputExpandedOverride ?? ownExpanded;
  const setExpanded = onInputExpandedOverrideChange ?? setOwnExpanded;
  const [trigger, setTrigger] = useState(0);
  const [result, setResult] = useState<EnhancerResultsState>({
    hasResult: initialResult !== "",
    isLoading: false,
    copied: false,
    hasError: false,
    resultPreview: "",
  });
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
    setResult({ hasResult: false, isLoading: false, copied: false, hasError: false, resultPreview: "" });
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

  const fitResult = useCallback(() => {
    if (!resultArea.current || !inputBlock.current || !footer.current) return;
    const content = results.current?.getContentHeight() ?? resultContent.current?.scrollHeight ?? 0;
    void windowHeight.fitResult({
      inputBlock: inputBlock.current.getBoundingClientRect().height,
      footer: footer.current.getBoundingClientRect().height,
      content: content === 0 ? 0 : content + verticalPadding(resultContent.current ?? resultArea.current),
    });
  }, [windowHeight]);

  const fitsResult = resultLayout && result.hasResult && !result.isLoading;
  const fitsResultNow = useRef(fitsResult);
  fitsResultNow.current = fitsResult;
  const requestFit = useCallback(() => {
    if (fitsResultNow.current) fitResult();
  }, [fitResult]);

  useEffect(() => {
    if (!fitsResult) return;
    focusResult();
    const frame = requestAnimationFrame(fitResult);
    // The editor's content changing size refits, at most once per frame.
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
  }, [fitsResult, fitResult]);

  const showNewButton = !blank || result.hasResult || result.hasError;

  return (
    <div
      data-view="enhancer"
      data-layout={resultLayout ? "result" : "input"}
      className="relative flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-border-subtle bg-glass-2 shadow-[0_42px_120px_-60px_var(--shadow-card)] backdrop-blur-xl"
    >
      <div
        ref={inputBlock}
        className={cn(
          "relative flex",
          resultLayout ? "min-h-12 shrink-0 items-center border-b border-border-subtle" : "min-h-0 flex-1 flex-col",
        )}
      >
        <textarea
          ref={setField}
          aria-label="Rough prompt"
          rows={resultLayout ? 1 : 6}
          value={query}
          placeholder="Dump your rough prompt, notes, or bullets…"
          onChange={(event) => onQueryChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              enhance();
            }
          }}
          onFocus={() => {
            if (!resultLayout) return;
            setExpanded(true);
            windowHeight.animateNextChange();
          }}
          className={cn(
            "w-full resize-none border-0 bg-transparent pr-14 leading-relaxed outline-none transition-[min-height,font-size,padding] duration-300 ease-out placeholder:text-muted-foreground",
            resultLayout ? "min-h-[30px] py-1 pl-4 text-sm" : "min-h-[188px] flex-1 pb-16 pl-5 pt-5 text-base",
            inputScrolls && inputLayout ? "overflow-y-auto" : "overflow-hidden",
          )}
        />
        {showNewButton && (
          <Tooltip>
            <TooltipTrigger asChild>
              <Button
                variant="ghost"
                size="icon"
                aria-label="New prompt"
                onClick={clear}
                className={cn("absolute right-3 h-7 w-7", resultLayout ? "top-1/2 -translate-y-1/2" : "top-3")}
              >
                <PlusIcon />
              </Button>
            </TooltipTrigger>
            <TooltipContent side="left" className="flex items-center gap-2">
              New prompt
              <Keys keys={["Ctrl", "N"]} />
            </TooltipContent>
          </Tooltip>
        )}
        {expandedOverResult && (
          <div className="pointer-events-none absolute inset-x-0 bottom-24 flex flex-col items-center gap-2">
            {result.resultPreview !== "" && (
              <div
                data-slot="result-preview"
                className="max-w-[70%] truncate rounded-full border border-border-subtle bg-glass-6 px-3 py-1 text-[11px] text-text-muted-7"
              >
                {result.resultPreview}
              </div>
            )}
            <Tooltip>
              <TooltipTrigger asChild>
                <Button
                  variant="secondary"
                  size="icon"
                  aria-label="View result"
                  onClick={toggle}
                  className="pointer-events-auto h-8 w-8 rounded-full"
                >
                  <ChevronDownIcon />
                </Button>
              </TooltipTrigger>
              <TooltipContent side="top">View result</TooltipContent>
            </Tooltip>
          </div>
        )}
      </div>

      <div
        ref={resultArea}
        data-slot="enhancer-result-area"
        inert={!resultLayout}
        className={cn(
          "min-h-0 transition-opacity duration-300 ease-out",
          resultLayout ? "flex-1 opacity-100" : "invisible h-0 flex-none opacity-0",
        )}
      >
        <ScrollArea type="auto" className="h-full" viewportClassName="scroll-smooth">
          <div ref={resultContent} className="p-5">
            <EnhancerResults
              ref={results}
              query={query}
              selectedStyle={style}
              enhanceTrigger={trigger}
              initialResult={initialResult}
              onResultChange={onResultChange}
              onStateChange={setResult}
              onResizeRequest={requestFit}
            />
          </div>
        </ScrollArea>
      </div>

      <div ref={footer} className={cn(inputLayout && "absolute inset-x-0 bottom-0")}>
        <LauncherFooterBar
          onOpenSettings={onOpenSettings}
          showBorder={resultLayout}
          withBackground={resultLayout}
          className={cn(inputLayout && "p-1.5")}
          modeToggle={{
            isEnhancerMode: true,
            onToggle: onModeToggle,
            className: cn(inputLayout && "bg-transparent ring-0 hover:ring-0"),
          }}
          leftSlot={
            <>
              <Separator orientation="vertical" className="mx-1 h-4" />
              <StyleSelect fieldRef={field} />
            </>
          }
          rightSlot={
            <>
              {result.hasResult && (
                <>
                  <Button variant="ghost" size="sm" onClick={toggle} className="h-7 gap-2 px-2">
                    {resultLayout ? "Edit original" : "View result"}
                    <Keys keys={["Ctrl", "E"]} />
                  </Button>
                  <Separator orientation="vertical" className="mx-1 h-4" />
                </>
              )}
              {result.hasResult && resultLayout && (
                <Button
                  variant="outline"
                  size="sm"
                  disabled={result.isLoading}
                  onClick={() => void copyAndHide()}
                  className={cn("h-7 gap-2 px-2", result.copied && "border-emerald-500 bg-emerald-500/15 text-emerald-300")}
                >
                  {result.copied ? (
                    <>
                      <CheckIcon />
                      Copied!
                    </>
                  ) : (
                    <>
                      Copy
                      <Keys keys={["Ctrl", "⇧", "C"]} />
                    </>
                  )}
                </Button>
              )}
              {inputLayout && (
                <Button
                  size="sm"
                  disabled={blank || result.isLoading}
                  onClick={enhance}
                  className="h-7 gap-2 px-3 disabled:opacity-60"
                >
                  Enhance
                  <Keys keys={["Ctrl", "⏎"]} />
                </Button>
              )}
            </>
          }
        />
      </div>
    </div>
  );
}
