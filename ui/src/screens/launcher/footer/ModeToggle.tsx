import { cn } from "@/kit/cn";
import { KeyCaps } from "@/kit/kbd";
import { ProductIcon } from "@/kit/product-icon";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";

export interface ModeToggleProps {
  isEnhancerMode: boolean;
  onToggle: () => void;
  className?: string;
  /** The "NEW" mark; never shown in enhancer mode. */
  showBadge?: boolean;
}

export function ModeToggle({ isEnhancerMode, onToggle, className, showBadge = false }: ModeToggleProps) {
  return (
    <Tooltip delayDuration={150}>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={`Switch to ${isEnhancerMode ? "search" : "enhancer"} mode`}
          onClick={onToggle}
          className={cn(
            "relative rounded-md bg-glass-4 p-2 ring-1 ring-border-subtle transition hover:ring-border-emphasis",
            isEnhancerMode && "ring-[var(--accent-glow)] hover:ring-[var(--accent-glow)]",
            className,
          )}
        >
          <ProductIcon
            className={cn(
              "h-[18px] w-[18px] rounded-[4px] transition",
              isEnhancerMode ? "opacity-100 saturate-[1.2] brightness-[1.1]" : "opacity-90 saturate-[.85] brightness-[.95]",
            )}
          />
          {showBadge && !isEnhancerMode && (
            <span className="absolute -right-2 -top-2 rounded-full bg-amber-400 px-1 text-[9px] font-bold leading-[14px] text-black shadow-sm">
              NEW
            </span>
          )}
        </button>
      </TooltipTrigger>
      <TooltipContent side="top" align="center" className="flex items-center gap-2">
        {isEnhancerMode ? "Switch to Search" : "Switch to Enhancer"}
        <KeyCaps keys={["⇧", "⇥"]} />
      </TooltipContent>
    </Tooltip>
  );
}
