// User-timing marks of a keystroke's way to the screen in the search palette:
// its search sent, the reply received, and the rows' commit. The web
// inspector's timeline shows them and the palette benchmark splits each key
// press by them. A mark replaces
// the last one of its name, so the page's timeline stays small however long
// the user types (observers still see every one).

export type TypingMark = "query-sent" | "rows-received" | "rows-committed";

export function markTyping(mark: TypingMark, query: string): void {
  const name = `palette:${mark}`;
  performance.clearMarks(name);
  performance.mark(name, { detail: query });
}
