import { useEffect, useRef, useState } from "react";
import { useQuitHold } from "@/features/quit";

/** Counts the Escape key-ups, and the focus losses after which a key-up never comes. */
function useEscapeReleases() {
  const releases = useRef(0);
  useEffect(() => {
    const keyUp = (event: KeyboardEvent) => {
      if (event.key === "Escape") releases.current += 1;
    };
    const blur = () => {
      releases.current += 1;
    };
    window.addEventListener("keyup", keyUp, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keyup", keyUp, true);
      window.removeEventListener("blur", blur);
    };
  }, []);
  return releases;
}

/**
 * Closing the editor over changed text asks first. `request` closes at once
 * when nothing changed; otherwise it opens the question, which keeps the
 * edit (`resumeEditing` gives the focus back to the text) or discards it.
 * The Escape press that asked, held down, never discards: only a new press
 * does, whichever layer hears it. Quitting the program asks the same: while
 * there is changed text the editor holds the quit, and a quit opens the
 * question, whose Discard then quits.
 */
export function useGuardedClose(changed: boolean, close: () => void, resumeEditing: () => void) {
  // What the question is asked for: a quit's Discard quits too.
  const [asking, setAsking] = useState<"close" | "quit" | null>(null);
  const escapeReleases = useEscapeReleases();
  const releasesWhenAsked = useRef(0);
  const kept = useRef(false);
  // Known at once: for a moment after the question shows, the editor's layer
  // may still hear Escape, and that press answers the question.
  const askedFor = useRef<"close" | "quit" | null>(null);
  const escapeMayDiscard = () => escapeReleases.current > releasesWhenAsked.current;

  const ask = (question: "close" | "quit", byEscape: boolean) => {
    if (!askedFor.current) releasesWhenAsked.current = escapeReleases.current - (byEscape ? 0 : 1);
    askedFor.current = question;
    setAsking(question);
  };
  const { discardAndQuit } = useQuitHold(changed, () => ask("quit", false));
  const discard = () => {
    const forQuit = askedFor.current === "quit";
    kept.current = false;
    askedFor.current = null;
    setAsking(null);
    close();
    if (forQuit) discardAndQuit();
  };

  const request = (byEscape: boolean) => {
    if (askedFor.current) {
      if (byEscape && escapeMayDiscard()) discard();
      return;
    }
    if (!changed) {
      close();
      return;
    }
    ask("close", byEscape);
  };

  return {
    asking,
    request,
    keepEditing: () => {
      kept.current = true;
      askedFor.current = null;
      setAsking(null);
    },
    discard,
    escapeMayDiscard,
    /** The question has no trigger to give the focus back to. */
    onQuestionClosed: (event: Event) => {
      event.preventDefault();
      if (kept.current) resumeEditing();
    },
  };
}
