import { useLayoutEffect, useRef } from "react";
import type { TextSegment } from "./highlight";
import "./marked-text.css";

// The query's words in the result rows are ranges of the rows' own text in
// one highlight of the page, painted by its ::highlight rule: an element per
// word would be a box to style, lay out and paint at every keystroke.
const MATCHES = "search-match";

function matchHighlight(): Highlight | null {
  if (typeof CSS === "undefined" || !("highlights" in CSS)) return null;
  let highlight = CSS.highlights.get(MATCHES);
  if (highlight === undefined) {
    highlight = new Highlight();
    CSS.highlights.set(MATCHES, highlight);
    document.addEventListener("contentvisibilityautostatechange", addAgainWhenShown, true);
  }
  return highlight;
}

// WebKit never paints ranges added while their text was skipped (a row out
// of sight, under content-visibility: auto), not even once it is shown: the
// ranges of text that comes into sight are added again. Not in the event
// itself, which comes while the page draws: a highlight changed there stops
// the page's frames.
const rangesOf = new Map<Node, readonly StaticRange[]>();

function addAgainWhenShown(event: Event) {
  const shown = event.target;
  if ((event as ContentVisibilityAutoStateChangeEvent).skipped || !(shown instanceof Node)) return;
  const texts = [...rangesOf.keys()].filter((text) => shown.contains(text));
  if (texts.length > 0) setTimeout(() => texts.forEach(addAgain));
}

function addAgain(text: Node) {
  const highlight = CSS.highlights.get(MATCHES);
  for (const range of rangesOf.get(text) ?? []) {
    highlight?.delete(range);
    highlight?.add(range);
  }
}

/**
 * Marked text as one text node: `text` goes into the element given `ref`, as
 * its only child, and the highlighted segments are painted over it. A page
 * without highlights shows the text plain.
 */
export function useMarkedText(segments: readonly TextSegment[]) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const node = ref.current?.firstChild;
    const highlight = matchHighlight();
    if (highlight === null || !(node instanceof Text)) return;
    const ranges: StaticRange[] = [];
    let at = 0;
    for (const { text, highlighted } of segments) {
      const end = at + text.length;
      if (highlighted) ranges.push(new StaticRange({ startContainer: node, startOffset: at, endContainer: node, endOffset: end }));
      at = end;
    }
    for (const range of ranges) highlight.add(range);
    rangesOf.set(node, ranges);
    return () => {
      for (const range of ranges) highlight.delete(range);
      if (rangesOf.get(node) === ranges) rangesOf.delete(node);
    };
  }, [segments]);
  return { ref, text: segments.map((segment) => segment.text).join("") };
}
