import type { TextSegment } from "./highlight";

/**
 * Segments in order, each drawn as text; highlighted ones as marked text.
 * The text between marks is a plain text node, not an element of its own:
 * a new query's rows then have fewer elements to style and lay out. A mark
 * is only coloured, with no padding, rounded corners or ring: the one-letter
 * queries put hundreds on screen, and each box drawn costs the frame.
 */
export function MarkedText({ segments }: { segments: readonly TextSegment[] }) {
  return segments.map((segment, index) =>
    segment.highlighted ? (
      <mark key={index} className="bg-primary/20 text-white">
        {segment.text}
      </mark>
    ) : (
      segment.text
    ),
  );
}
