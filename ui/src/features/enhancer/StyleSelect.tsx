import type { RefObject } from "react";
import { useTrackEvent } from "@/features/analytics";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { ENHANCER_STYLES, type EnhancerStyle } from "./records";
import { useEnhancerMode } from "./use-enhancer-mode";

const STYLE_LABELS: Record<EnhancerStyle, string> = { clarity: "Clarity", detailed: "Detailed", creative: "Creative" };

/** The enhancement style; when its list closes the focus goes back to the panel's text field. */
export function StyleSelect({ fieldRef }: { fieldRef: RefObject<HTMLTextAreaElement | null> }) {
  const { mode, setMode } = useEnhancerMode();
  const track = useTrackEvent();
  const choose = (value: string) => {
    const chosen = value as EnhancerStyle;
    if (chosen === mode) return;
    track("Enhancer Style Changed", { from_mode: mode, to_mode: chosen });
    setMode(chosen);
  };

  return (
    <Select value={mode} onValueChange={choose}>
      <SelectTrigger aria-label="Enhancement style" className="h-7 w-[100px] border-0 text-xs shadow-none">
        <SelectValue />
      </SelectTrigger>
      <SelectContent
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          fieldRef.current?.focus();
        }}
      >
        {ENHANCER_STYLES.map((style) => (
          <SelectItem key={style} value={style} className="text-xs">
            {STYLE_LABELS[style]}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
