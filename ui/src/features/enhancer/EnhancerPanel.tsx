import type { RefObject } from "react";
import { LauncherFooterBar } from "@/features/footer";
import { Textarea } from "@/kit/text-fields";

export interface EnhancerPanelProps {
  query: string;
  onQueryChange: (text: string) => void;
  initialResult: string;
  onResultChange: (text: string) => void;
  inputExpandedOverride?: boolean;
  onInputExpandedOverrideChange?: (expanded: boolean) => void;
  /** The text field, shared with the launcher, which focuses it. */
  inputRef: RefObject<HTMLTextAreaElement | HTMLInputElement | null>;
  onModeToggle: () => void;
  onOpenSettings: () => void;
  onHideWindow: () => void;
}

/** The launcher's content in enhancer mode. */
export function EnhancerPanel({ query, onQueryChange, inputRef, onModeToggle, onOpenSettings }: EnhancerPanelProps) {
  return (
    <div data-view="enhancer" className="flex min-h-0 flex-1 flex-col">
      <Textarea
        ref={inputRef as RefObject<HTMLTextAreaElement | null>}
        aria-label="Rough prompt"
        value={query}
        onChange={(event) => onQueryChange(event.target.value)}
        className="min-h-0 flex-1 resize-none border-0 bg-transparent shadow-none focus-visible:ring-0"
      />
      <LauncherFooterBar onOpenSettings={onOpenSettings} modeToggle={{ isEnhancerMode: true, onToggle: onModeToggle }} />
    </div>
  );
}
