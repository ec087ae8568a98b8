import { ChevronDownIcon, PlusIcon } from "lucide-react";
import type { ReactNode, Ref } from "react";
import { Button, type ButtonProps } from "@/kit/button";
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

const NEW_PROMPT_KEYS = ["Ctrl", "N"];

interface TipButtonProps {
  /** The button's name and its tooltip's text. */
  label: string;
  /** The shortcut the tooltip shows after the text. */
  keys?: readonly string[];
  side: "left" | "top";
  variant: ButtonProps["variant"];
  className: string;
  onClick: () => void;
  /** The icon. */
  children: ReactNode;
}

function TipButton({ label, keys, side, variant, className, onClick, children }: TipButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant={variant} size="icon" aria-label={label} onClick={onClick} className={className}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side={side} className={cn(keys && "flex items-center gap-2")}>
        {label}
        {keys && <KeyCaps keys={keys} />}
      </TooltipContent>
    </Tooltip>
  );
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
        <TipButton
          label="New prompt"
          keys={NEW_PROMPT_KEYS}
          side="left"
          variant="ghost"
          onClick={props.onClear}
          className={cn("absolute right-3 h-7 w-7", resultLayout ? "top-1/2 -translate-y-1/2" : "top-3")}
        >
          <PlusIcon />
        </TipButton>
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
          <TipButton
            label="View result"
            side="top"
            variant="secondary"
            onClick={props.onViewResult}
            className="pointer-events-auto h-8 w-8 rounded-full"
          >
            <ChevronDownIcon />
          </TipButton>
        </div>
      )}
    </>
  );
}
