import { ChevronDownIcon, PlusIcon } from "lucide-react";
import type { Ref } from "react";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { KeyCaps } from "@/kit/kbd";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";

export interface PanelInputProps {
  fieldRef: Ref<HTMLTextAreaElement>;
  query: string;
  onQueryChange: (text: string) => void;
  /** One row above the result, or the whole panel. */
  resultLayout: boolean;
  scrolls: boolean;
  showNewButton: boolean;
  /** The result's first line, when the input is expanded over a result. */
  resultPreview: string | null;
  onEnhance: () => void;
  onFocus: () => void;
  onClear: () => void;
  onViewResult: () => void;
}

/** The rough prompt's field, its New button and, over a result, the way back to it. */
export function PanelInput(props: PanelInputProps) {
  const { resultLayout, resultPreview } = props;
  return (
    <>
      <textarea
        ref={props.fieldRef}
        aria-label="Rough prompt"
        rows={resultLayout ? 1 : 6}
        value={props.query}
        placeholder="Dump your rough prompt, notes, or bullets…"
        onChange={(event) => props.onQueryChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            props.onEnhance();
          }
        }}
        onFocus={props.onFocus}
        className={cn(
          "w-full resize-none border-0 bg-transparent pr-14 leading-relaxed outline-none transition-[min-height,font-size,padding] duration-300 ease-out placeholder:text-muted-foreground",
          resultLayout ? "min-h-[30px] py-1 pl-4 text-sm" : "min-h-[188px] flex-1 pb-16 pl-5 pt-5 text-base",
          props.scrolls && !resultLayout ? "overflow-y-auto" : "overflow-hidden",
        )}
      />
      {props.showNewButton && (
        <Tooltip>
          <TooltipTrigger asChild>
            <Button
              variant="ghost"
              size="icon"
              aria-label="New prompt"
              onClick={props.onClear}
              className={cn("absolute right-3 h-7 w-7", resultLayout ? "top-1/2 -translate-y-1/2" : "top-3")}
            >
              <PlusIcon />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="left" className="flex items-center gap-2">
            New prompt
            <KeyCaps keys={["Ctrl", "N"]} />
          </TooltipContent>
        </Tooltip>
      )}
      {resultPreview !== null && (
        <div className="pointer-events-none absolute inset-x-0 bottom-24 flex flex-col items-center gap-2">
          {resultPreview !== "" && (
            <div
              data-slot="result-preview"
              className="max-w-[70%] truncate rounded-full border border-border-subtle bg-glass-6 px-3 py-1 text-[11px] text-text-muted-7"
            >
              {resultPreview}
            </div>
          )}
          <Tooltip>
            <TooltipTrigger asChild>
              <Button
                variant="secondary"
                size="icon"
                aria-label="View result"
                onClick={props.onViewResult}
                className="pointer-events-auto h-8 w-8 rounded-full"
              >
                <ChevronDownIcon />
              </Button>
            </TooltipTrigger>
            <TooltipContent side="top">View result</TooltipContent>
          </Tooltip>
        </div>
      )}
    </>
  );
}
