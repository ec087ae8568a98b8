import { Command as CommandPrimitive } from "cmdk";
import { CheckIcon, StarIcon } from "lucide-react";
import { memo, useRef } from "react";
import { Badge } from "@/kit/badge";
import { cn } from "@/kit/cn";
import { OneLine } from "@/kit/one-line";
import { LazyTooltip } from "@/kit/tooltip";
import type { PromptItem } from "@/features/vault";
import { itemValue } from "./item-value";
import { MarkedText } from "./MarkedText";
import { pathBadge } from "./path-badge";
import type { ResultRow, SelectTrigger } from "./result-row";

export interface PromptRowProps {
  row: ResultRow;
  relativePath: string;
  copied: boolean;
  hoverable: boolean;
  /** Kept the same from render to render, so an unchanged row is not drawn again. */
  onSelect: (prompt: PromptItem, trigger: SelectTrigger) => void;
}

/** One result: title, path badge, preview; its menu belongs to the list. */
export const PromptRow = memo(function PromptRow({ row, relativePath, copied, hoverable, onSelect }: PromptRowProps) {
  const { prompt, titleSegments, bodySegments, hasBody } = row;
  const trigger = useRef<SelectTrigger>("keyboard");
  return (
    <CommandPrimitive.Item
      value={itemValue(prompt.id)}
      onPointerDown={() => (trigger.current = "pointer")}
      onSelect={() => {
        const selectedBy = trigger.current;
        trigger.current = "keyboard";
        onSelect(prompt, selectedBy);
      }}
      data-prompt-id={prompt.id}
      className={cn(
        "group relative flex scroll-my-8 cursor-default select-none flex-col gap-1 rounded-xl border border-border-subtle bg-glass-2 px-4 py-3 outline-none",
        "data-[selected=true]:border-border-selected data-[selected=true]:bg-glass-8 data-[selected=true]:shadow-[0_0_24px_-8px_var(--accent-glow)]",
        // Rows out of sight skip style, layout and paint until scrolled to; the
        // selected row is exempt, as containment would clip its glow.
        "not-data-[selected=true]:[content-visibility:auto] not-data-[selected=true]:[contain-intrinsic-size:auto_82px]",
        // Eased only under the pointer: from the keyboard, a selection that
        // follows each key would keep redrawing two rows for a while.
        hoverable && "transition-colors hover:border-border-emphasis hover:bg-glass-5",
        copied && "border-green-500/70 bg-green-500/10",
      )}
    >
      <div className="flex min-w-0 items-center gap-2">
        {prompt.isFavorite && (
          <StarIcon aria-label="Favorite" className="h-3.5 w-3.5 shrink-0 fill-yellow-400 text-yellow-400" />
        )}
        <OneLine dir="auto" className="flex-1 font-mono text-sm font-semibold" data-slot="row-title">
          <MarkedText segments={titleSegments} />
        </OneLine>
        <LazyTooltip content={relativePath}>
          <Badge variant="outline" className="shrink-0 text-[10px] font-normal" data-slot="path-badge">
            {pathBadge(relativePath)}
          </Badge>
        </LazyTooltip>
      </div>
      {hasBody ? (
        <p dir="auto" className="line-clamp-2 font-mono text-xs text-text-muted-7" data-slot="row-body">
          <MarkedText segments={bodySegments} />
        </p>
      ) : (
        <p className="text-xs text-text-muted-4">No body content</p>
      )}
      {copied && (
        <span className="absolute bottom-2 right-3 flex items-center gap-1 rounded-full bg-green-500/20 px-2 py-0.5 text-[10px] text-green-300">
          <CheckIcon className="h-3 w-3" />
          Copied!
        </span>
      )}
    </CommandPrimitive.Item>
  );
});
