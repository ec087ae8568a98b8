import type { TextSegment } from "./highlight";

/** Segments in order, each drawn as text; highlighted ones as marked text. */
export function MarkedText({ segments }: { segments: readonly TextSegment[] }) {
  return segments.map((segment, index) =>
    segment.highlighted ? (
      <mark
        key={index}
        className="rounded-sm bg-primary/20 px-0.5 text-white ring-1 ring-glass-6"
      >
        {segment.text}
      </mark>
    ) : (
      <span key={index}>{segment.text}</span>
    ),
  );
}
