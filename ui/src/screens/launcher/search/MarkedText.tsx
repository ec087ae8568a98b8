import type { TextSegment } from "./highlight";

/**
 * Segments in order, each drawn as text; highlighted ones as marked text.
 * The text between marks is a plain text node, not an element of its own:
 * a new query's rows then have fewer elements to style and lay out.
 */
export function MarkedText({ segments }: { segments: readonly TextSegment[] }) {
  return segments.map((segment, index) =>
    segment.highlighted ? (
      <mark key={index} className="rounded-sm bg-primary/20 px-0.5 text-white ring-1 ring-glass-6">
        {segment.text}
      </mark>
    ) : (
      segment.text
    ),
  );
}
