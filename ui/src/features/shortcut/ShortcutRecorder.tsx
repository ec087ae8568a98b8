import { useState } from "react";
import { cn } from "@/kit/cn";
import { Kbd, KbdGroup } from "@/kit/kbd";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { type ShortcutToken, formatShortcut, shortcutDisplayTokens } from "./shortcut-text";
import { useShortcutRecorder } from "./use-shortcut-recorder";

const WAITING: ShortcutToken[] = [{ kind: "key", label: "Press keys..." }];

/** The global shortcut as key caps; a click records a new one. */
export function ShortcutRecorder() {
  const { current, recording, candidate, start, stop, backendRecording } = useShortcutRecorder();
  const [tooltipOpen, setTooltipOpen] = useState(false);
  const tokens = recording ? (candidate === null ? WAITING : shortcutDisplayTokens(candidate)) : shortcutDisplayTokens(current);

  return (
    <Tooltip open={tooltipOpen && !recording} onOpenChange={setTooltipOpen}>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-shortcut-recorder={recording ? "recording" : "idle"}
          data-backend-recording={backendRecording}
          onClick={recording ? stop : start}
          title={recording ? "Press Escape to cancel" : undefined}
          className={cn(
            "group/recorder inline-flex items-center rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background",
            recording && "rounded-sm",
          )}
        >
          <KbdGroup className="gap-0.5">
            {tokens.map((token, index) => (
              <Kbd
                key={`${index}:${token.label}`}
                className={cn(
                  "h-5 px-1.5",
                  recording
                    ? "bg-foreground/20 text-foreground"
                    : "group-hover/recorder:bg-accent group-focus-visible/recorder:bg-accent group-hover/recorder:text-foreground",
                )}
              >
                {token.label}
              </Kbd>
            ))}
          </KbdGroup>
        </button>
      </TooltipTrigger>
      <TooltipContent className="text-center">
        <div className="whitespace-nowrap">{formatShortcut(current)}</div>
        <div>Click to change shortcut</div>
      </TooltipContent>
    </Tooltip>
  );
}
