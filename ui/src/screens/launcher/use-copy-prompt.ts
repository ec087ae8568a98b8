import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { type PromptItem, promptBodyQuery } from "@/features/vault";
import { writeClipboardText } from "@/shell/clipboard";
import type { SelectTrigger } from "./search/result-row";

export const COPIED_HIDE_MS = 500;
export const FAILED_HIDE_MS = 2000;

export interface CopyFlowOptions {
  clearQuery: () => void;
  hideWindow: () => void;
  /** Runs once the body is on the clipboard: usage count and report. */
  onCopied: (prompt: PromptItem, trigger: SelectTrigger) => void;
}

/**
 * The copy flow with one pending step at a time: a second Enter while a copy
 * is under way copies nothing more, and a launcher that was hidden and shown
 * again before the step ran is neither hidden again nor has its new query
 * wiped: the step ends when it is shown.
 */
export function useCopyPrompt({ clearQuery, hideWindow, onCopied }: CopyFlowOptions) {
  const queryClient = useQueryClient();
  const [copiedPromptId, setCopiedPromptId] = useState<string | null>(null);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout> | null; hidden: boolean } | null>(null);
  const latest = useRef({ clearQuery, hideWindow, onCopied });
  useLayoutEffect(() => {
    latest.current = { clearQuery, hideWindow, onCopied };
  });

  // Ends the pending step: the query is cleared, and the window hidden
  // unless it was hidden meanwhile.
  const settle = useCallback(() => {
    const step = pending.current;
    if (step === null) return;
    if (step.timer !== null) clearTimeout(step.timer);
    pending.current = null;
    latest.current.clearQuery();
    if (!step.hidden) latest.current.hideWindow();
    setCopiedPromptId(null);
  }, []);

  const schedule = useCallback(
    (delay: number) => {
      const step = pending.current;
      if (step === null) return;
      step.timer = setTimeout(settle, delay);
    },
    [settle],
  );

  const copyPrompt = useCallback(
    async (prompt: PromptItem, trigger: SelectTrigger = "keyboard") => {
      if (pending.current !== null) return;
      pending.current = { timer: null, hidden: false };
      try {
        const body = await queryClient.fetchQuery(promptBodyQuery(prompt.id));
        await writeClipboardText(body);
      } catch (error) {
        console.error("Failed to copy prompt", error);
        toast.error("Could not copy prompt");
        schedule(FAILED_HIDE_MS);
        return;
      }
      latest.current.onCopied(prompt, trigger);
      setCopiedPromptId(prompt.id);
      schedule(COPIED_HIDE_MS);
    },
    [queryClient, schedule],
  );

  /** The window was hidden while a copy was pending. */
  const noteHidden = useCallback(() => {
    if (pending.current !== null) pending.current.hidden = true;
  }, []);

  /** The window was shown again: a step pending from before the hide ends now, without hiding. */
  const noteShown = useCallback(() => {
    if (pending.current?.hidden) settle();
  }, [settle]);

  return { copiedPromptId, copyPrompt, noteHidden, noteShown };
}
