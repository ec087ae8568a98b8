import { Tooltip as TooltipPrimitive } from "radix-ui";
import { type ComponentProps, type ReactElement, type ReactNode, useState } from "react";
import { cn } from "./cn";

export const TooltipProvider = TooltipPrimitive.Provider;
export const Tooltip = TooltipPrimitive.Root;
export const TooltipTrigger = TooltipPrimitive.Trigger;

export function TooltipContent({ className, sideOffset = 4, ...props }: ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        // Key caps inside restyle themselves by this mark.
        data-slot="tooltip-content"
        sideOffset={sideOffset}
        className={cn(
          "z-50 overflow-hidden rounded-md bg-primary px-3 py-1.5 text-xs text-primary-foreground animate-in fade-in-0 zoom-in-95 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2 origin-[--radix-tooltip-content-transform-origin]",
          className,
        )}
        {...props}
      />
    </TooltipPrimitive.Portal>
  );
}

export interface LazyTooltipProps {
  content: ReactNode;
  /** The trigger: one element that can hold a ref. */
  children: ReactElement;
}

/**
 * A pointer-only tooltip whose machinery mounts on the pointer's first visit
 * to its trigger (the trigger is drawn anew then, so it should not be one
 * that holds the focus): a long list of them costs one plain element each
 * until one is used.
 */
export function LazyTooltip({ content, children }: LazyTooltipProps) {
  const [armed, setArmed] = useState(false);
  if (!armed) {
    return (
      <span className="contents" onPointerEnter={() => setArmed(true)}>
        {children}
      </span>
    );
  }
  return (
    <span className="contents">
      <Tooltip>
        <TooltipTrigger asChild>{children}</TooltipTrigger>
        <TooltipContent>{content}</TooltipContent>
      </Tooltip>
    </span>
  );
}
