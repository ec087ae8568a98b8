import { CircleAlertIcon } from "lucide-react";
import { Suspense, lazy, useEffect, useEffectEvent, useImperativeHandle, useMemo, useRef, useState, type Ref } from "react";
import { useTrackEvent } from "@/features/analytics";
import { Button } from "@/kit/button";
import { writeClipboardText } from "@/shell/clipboard";
import { useMeasureBox } from "@/lib/measure-box";
import type { EnhancerStyle } from "./records";
import { resultPreview, runFailure, stripFences } from "./reply-text";
import type { ResultEditorHandle } from "./ResultEditor";
import { useDisplayForm } from "./use-display-form";
import { useEnhancePrompt } from "./use-enhance-prompt";

const ResultEditor = lazy(() => import("./ResultEditor"));

const COPIED_FOR_MS = 2000;

export interface EnhancerResultsState {
  hasResult: boolean;
  isLoading: boolean;
  copied: boolean;
  hasError: boolean;
  resultPreview: string;
}

export interface EnhancerResultsHandle {
  hasResult: boolean;
  isLoading: boolean;
  copied: boolean;
  /** Copies the result text; false when there is none or the clipboard refused it. */
  handleCopy(): Promise<boolean>;
  /** Empties the result and the error; a run under way goes on. */
  handleReset(): void;
  focusResult(): void;
  /** CSS pixels the result needs, or null while no editor is shown. */
  getContentHeight(): number | null;
}

export interface EnhancerResultsProps {
  query: string;
  selectedStyle: EnhancerStyle;
  /** Raised by one for each requested run. */
  enhanceTrigger: number;
  initialResult?: string;
  onResultChange: (text: string) => void;
  onStateChange: (state: EnhancerResultsState) => void;
  onResizeRequest: () => void;
  ref?: Ref<EnhancerResultsHandle>;
}

interface Result {
  text: string;
  /** The editor holds this text as the user typed it, so it is shown unformatted. */
  edited: boolean;
}

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

function LoadingBars() {
  const [widths] = useState(() => Array.from({ length: 5 }, () => 60 + Math.random() * 30));
  return (
    <div data-slot="result-loading" className="flex flex-col gap-3">
      {widths.map((width, index) => (
        <div key={index} className="h-4 animate-pulse rounded bg-glass-8" style={{ width: `${width}%` }} />
      ))}
    </div>
  );
}

/** Runs one enhancement at a time and shows its result for editing and copying. */
export function EnhancerResults({
  query,
  selectedStyle,
  enhanceTrigger,
  initialResult = "",
  onResultChange,
  onStateChange,
  onResizeRequest,
  ref,
}: EnhancerResultsProps) {
  const [result, setResult] = useState<Result>({ text: initialResult, edited: false });
  const [running, setRunning] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  // Guards that hold within one tick, before state has caught up.
  const runningNow = useRef(false);
  const lastHandledTrigger = useRef(0);
  const mounted = useRef(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const editor = useRef<ResultEditorHandle>(null);
  // A focus asked for while a result waits for its editor (the editor's
  // script loads on first use, a reply is formatted first) is given once
  // the editor is there.
  const focusWhenShown = useRef(false);
  const measure = useMeasureBox();
  const { mutateAsync: enhance } = useEnhancePrompt();
  const track = useTrackEvent();

  const display = useDisplayForm(result.text);
  const preview = useMemo(() => resultPreview(result.text), [result.text]);
  const hasResult = result.text !== "";
  const hasError = errorMessage !== null;
  // A new reply waits for its display form; an edited one shows as typed.
  const editorText = result.edited ? result.text : display.current ? (display.form?.formatted ?? null) : null;
  const shown =
    running && !hasResult ? "loading" : hasError && !running ? "error" : !hasResult ? "none" : editorText === null ? "loading" : "editor";

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(copiedTimer.current);
    };
  }, []);

  async function handleEnhance(): Promise<void> {
    if (query.trim() === "" || runningNow.current) return;
    runningNow.current = true;
    setRunning(true);
    setErrorMessage(null);
    setResult({ text: "", edited: false });
    const run = { request_type: "initial", mode: selectedStyle, prompt_length: query.trim().length };
    const startedAt = now();
    const elapsed = () => Math.round(now() - startedAt);
    track("Enhancer Run Started", run);
    // A run's outcome is reported also when the view went away meanwhile
    // (back to search mode); only showing it needs the view.
    try {
      const reply = await enhance({ prompt: query, mode: selectedStyle });
      track("Enhancer Run Succeeded", { ...run, result_length: reply.text.length, duration_ms: elapsed() });
      if (mounted.current) setResult({ text: stripFences(reply.text), edited: false });
    } catch (failure) {
      const { message, code } = runFailure(failure);
      track("Enhancer Run Failed", { ...run, duration_ms: elapsed(), error_code: code ?? "unknown" });
      if (mounted.current) setErrorMessage(message);
    } finally {
      runningNow.current = false;
      if (mounted.current) setRunning(false);
    }
  }

  const startRequestedRun = useEffectEvent(() => {
    if (enhanceTrigger <= lastHandledTrigger.current || query.trim() === "") return;
    lastHandledTrigger.current = enhanceTrigger;
    void handleEnhance();
  });
  useEffect(() => startRequestedRun(), [enhanceTrigger, query]);

  const reportState = useEffectEvent(onStateChange);
  useEffect(
    () => reportState({ hasResult, isLoading: running, copied, hasError, resultPreview: preview }),
    [hasResult, running, copied, hasError, preview],
  );
  const reportResult = useEffectEvent(onResultChange);
  const requestResize = useEffectEvent(onResizeRequest);
  useEffect(() => {
    reportResult(result.text);
    if (result.text !== "") requestResize();
  }, [result.text]);

  async function handleCopy(): Promise<boolean> {
    const text = result.text;
    if (text === "") return false;
    try {
      await writeClipboardText(text);
    } catch {
      return false;
    }
    if (mounted.current) {
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    }
    track("Enhancer Result Copied", { mode: selectedStyle, result_length: text.length });
    return true;
  }

  function getContentHeight(): number | null {
    const element = editor.current?.element();
    if (shown !== "editor" || !element) return null;
    const style = getComputedStyle(element);
    const frame = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"] as const;
    const extra = frame.reduce((sum, property) => sum + (parseFloat(style[property]) || 0), 0);
    const content = element.querySelector<HTMLElement>(".cm-content") ?? element;
    const laidOut =
      editor.current?.contentHeight() ||
      measure(editorText ?? "", content, ["font", "letterSpacing", "lineHeight", "wordBreak", "overflowWrap", "tabSize"], content.clientWidth) ||
      content.scrollHeight;
    return laidOut + extra;
  }

  useImperativeHandle(ref, () => ({
    hasResult,
    isLoading: running,
    copied,
    handleCopy,
    handleReset: () => {
      focusWhenShown.current = false;
      setResult({ text: "", edited: false });
      setErrorMessage(null);
      setCopied(false);
      clearTimeout(copiedTimer.current);
    },
    focusResult: () => {
      if (editor.current) editor.current.focus();
      else if (hasResult && !running) focusWhenShown.current = true;
    },
    getContentHeight,
  }));

  if (shown === "loading") return <LoadingBars />;
  if (shown === "error")
    return (
      <div data-slot="result-error" role="alert" className="flex items-start gap-2 text-sm">
        <CircleAlertIcon className="mt-0.5 h-4 w-4 shrink-0 text-red-400" />
        <div className="flex flex-col items-start gap-1">
          <p className="whitespace-pre-wrap break-words text-red-400">{errorMessage}</p>
          <Button variant="link" size="sm" className="h-auto p-0" onClick={() => void handleEnhance()}>
            Try again
          </Button>
        </div>
      </div>
    );
  if (shown === "editor")
    return (
      <Suspense fallback={null}>
        <ResultEditor
          ref={editor}
          text={editorText ?? ""}
          language={display.form?.language ?? "markdown"}
          onEdit={(text) => setResult({ text, edited: true })}
          onLayoutChange={() => {
            if (focusWhenShown.current) {
              focusWhenShown.current = false;
              editor.current?.focus();
            }
            onResizeRequest();
          }}
        />
      </Suspense>
    );
  return null;
}
