// Highlighting of search results. The backend wraps the words of a full-text
// match in "<mark>" tags; the text around them is the user's own file text,
// so it only ever becomes text segments, never markup.

export interface TextSegment {
  text: string;
  highlighted: boolean;
}

export type Range = readonly [start: number, end: number];

const OPEN = "<mark>";
const CLOSE = "</mark>";

/** The words of a query as typed, each once (case-insensitively), in order of first appearance. */
export function queryWords(query: string): string[] {
  const seen = new Set<string>();
  const words: string[] = [];
  for (const piece of query.split(/\s+/)) {
    const word = piece.trim();
    const folded = word.toLocaleLowerCase();
    if (word === "" || seen.has(folded)) continue;
    seen.add(folded);
    words.push(word);
  }
  return words;
}

/** Splits marked text into segments; tags do not nest and a stray closing tag only ends a mark. */
export function parseMarkedText(text: string | null | undefined): TextSegment[] {
  if (!text) return [];
  const segments: TextSegment[] = [];
  let highlighted = false;
  for (const piece of text.split(/(<mark>|<\/mark>)/)) {
    if (piece === OPEN) highlighted = true;
    else if (piece === CLOSE) highlighted = false;
    else if (piece !== "") segments.push({ text: piece, highlighted });
  }
  return segments;
}

/** Non-overlapping ranges of the words in `text`, compared case-insensitively; longer first at equal starts. */
export function findWordRanges(text: string, words: readonly string[]): Range[] {
  const lower = text.toLocaleLowerCase();
  const found: Range[] = [];
  for (const word of words) {
    const needle = word.toLocaleLowerCase();
    if (needle === "") continue;
    for (let at = lower.indexOf(needle); at !== -1; at = lower.indexOf(needle, at + needle.length)) {
      found.push([at, at + needle.length]);
    }
  }
  found.sort((a, b) => a[0] - b[0] || b[1] - a[1]);
  const kept: Range[] = [];
  for (const range of found) {
    const last = kept[kept.length - 1];
    if (last === undefined || range[0] >= last[1]) kept.push(range);
  }
  return kept;
}

/**
 * Narrows each backend mark to the query words inside it; a mark holding
 * none of them stays whole, and text outside the marks stays plain.
 */
export function refineHighlights(segments: TextSegment[], words: readonly string[]): TextSegment[] {
  if (words.length === 0) return segments;
  return segments.flatMap((segment) => {
    if (!segment.highlighted) return [segment];
    const ranges = findWordRanges(segment.text, words);
    if (ranges.length === 0) return [segment];
    const pieces: TextSegment[] = [];
    let at = 0;
    for (const [start, end] of ranges) {
      pieces.push({ text: segment.text.slice(at, start), highlighted: false });
      pieces.push({ text: segment.text.slice(start, end), highlighted: true });
      at = end;
    }
    pieces.push({ text: segment.text.slice(at), highlighted: false });
    return pieces.filter((piece) => piece.text !== "");
  });
}
