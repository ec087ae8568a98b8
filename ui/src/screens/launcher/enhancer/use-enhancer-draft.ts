import { useState, useSyncExternalStore } from "react";

/**
 * The rough prompt as the launcher keeps it: a text only the panel follows,
 * so that a keystroke draws the panel and not the launcher around it.
 */
export interface DraftText {
  get: () => string;
  set: (text: string) => void;
  subscribe: (listener: () => void) => () => void;
}

export function draftText(initial = ""): DraftText {
  let text = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    set: (next) => {
      if (next === text) return;
      text = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The draft's text, drawn again whenever it changes. */
export const useDraftText = (draft: DraftText) => useSyncExternalStore(draft.subscribe, draft.get);

/**
 * The enhancer panel's texts and its expanded input, kept by the launcher so
 * that a switch to search and back finds them as they were.
 */
export function useEnhancerDraft() {
  const [query] = useState(() => draftText());
  const [result, setResult] = useState("");
  const [inputExpanded, setInputExpanded] = useState(false);
  return { query, result, setResult, inputExpanded, setInputExpanded };
}
