import { CheckIcon } from "lucide-react";
import type { RefObject } from "react";
import { type EnhancerResultsState, StyleSelect } from "@/features/enhancer";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { KeyCaps } from "@/kit/kbd";
import { Separator } from "@/kit/separator";
import { LauncherFooterBar } from "../footer/LauncherFooterBar";

export interface PanelFooterProps {
  result: EnhancerResultsState;
  resultLayout: boolean;
  blank: boolean;
  /** The field the style list gives the focus back to. */
  fieldRef: RefObject<HTMLTextAreaElement | null>;
  onOpenSettings: () => void;
  onModeToggle: () => void;
  onToggle: () => void;
  onCopy: () => void;
  onEnhance: () => void;
}

/** The enhancer's footer: the style, and the actions the shown layout offers. */
export function PanelFooter({ result, resultLayout, blank, fieldRef, ...actions }: PanelFooterProps) {
  const inputLayout = !resultLayout;
  return (
    <LauncherFooterBar
      onOpenSettings={actions.onOpenSettings}
      showBorder={resultLayout}
      withBackground={resultLayout}
      className={cn(inputLayout && "p-1.5")}
      modeToggle={{
        isEnhancerMode: true,
        onToggle: actions.onModeToggle,
        className: cn(inputLayout && "bg-transparent ring-0 hover:ring-0"),
      }}
      leftSlot={
        <>
          <Separator orientation="vertical" className="mx-1 h-4" />
          <StyleSelect fieldRef={fieldRef} />
        </>
      }
      rightSlot={
        <>
          {result.hasResult && (
            <>
              <Button variant="ghost" size="sm" onClick={actions.onToggle} className="h-7 gap-2 px-2">
                {resultLayout ? "Edit original" : "View result"}
                <KeyCaps keys={["Ctrl", "E"]} />
              </Button>
              <Separator orientation="vertical" className="mx-1 h-4" />
            </>
          )}
          {result.hasResult && resultLayout && (
            <Button
              variant="outline"
              size="sm"
              disabled={result.isLoading}
              onClick={actions.onCopy}
              className={cn("h-7 gap-2 px-2", result.copied && "border-emerald-500 bg-emerald-500/15 text-emerald-300")}
            >
              {result.copied ? (
                <>
                  <CheckIcon />
                  Copied!
                </>
              ) : (
                <>
                  Copy
                  <KeyCaps keys={["Ctrl", "⇧", "C"]} />
                </>
              )}
            </Button>
          )}
          {inputLayout && (
            <Button
              size="sm"
              disabled={blank || result.isLoading}
              onClick={actions.onEnhance}
              className="h-7 gap-2 px-3 disabled:opacity-60"
            >
              Enhance
              <KeyCaps keys={["Ctrl", "⏎"]} />
            </Button>
          )}
        </>
      }
    />
  );
}
