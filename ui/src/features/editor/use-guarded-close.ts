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
  const [asking, setAsking] = useState(false);
  const escapeReleases = useEscapeReleases();
  const releasesWhenAsked = useRef(0);
  const kept = useRef(false);
  const forQuit = useRef(false);
  // Known at once: for a moment after the question shows, the editor's layer
  // may still hear Escape, and that press answers the question.
  const askedNow = useRef(false);
  const escapeMayDiscard = () => escapeReleases.current > releasesWhenAsked.current;

  const ask = (byEscape: boolean) => {
    releasesWhenAsked.current = escapeReleases.current - (byEscape ? 0 : 1);
    askedNow.current = true;
    setAsking(true);
  };
  const { discardAndQuit } = useQuitHold(changed, () => {
    forQuit.current = true;
    if (!askedNow.current) ask(false);
  });
  const discard = () => {
    kept.current = false;
    askedNow.current = false;
    setAsking(false);
    close();
    if (forQuit.current) discardAndQuit();
  };

  const request = (byEscape: boolean) => {
    if (askedNow.current) {
      if (byEscape && escapeMayDiscard()) discard();
      return;
    }
    if (!changed) {
      close();
      return;
    }
    forQuit.current = false;
    ask(byEscape);
  };

  return {
    asking,
    request,
    keepEditing: () => {
      kept.current = true;
      askedNow.current = false;
      forQuit.current = false;
      setAsking(false);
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
