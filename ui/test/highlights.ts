// What the page's highlights paint inside an element: the text of each range
// that starts in it, in the order of the text.

export function highlightedTexts(element: Element): string[] {
  const ranges = [...CSS.highlights.values()].flatMap((highlight) => [...highlight]).filter((range) => element.contains(range.startContainer));
  const before = (a: AbstractRange, b: AbstractRange) =>
    a.startContainer === b.startContainer
      ? a.startOffset - b.startOffset
      : a.startContainer.compareDocumentPosition(b.startContainer) & Node.DOCUMENT_POSITION_FOLLOWING
        ? -1
        : 1;
  return ranges.sort(before).map((range) => (range.startContainer.textContent ?? "").slice(range.startOffset, range.endOffset));
}
