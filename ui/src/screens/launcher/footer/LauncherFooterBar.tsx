import { SettingsIcon } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "@/kit/cn";
import { KeyCaps } from "@/kit/kbd";
import { Separator } from "@/kit/separator";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { ModeToggle, type ModeToggleProps } from "./ModeToggle";
import { useHintsGiveWay } from "./use-hints-give-way";

export interface LauncherFooterBarProps {
  onOpenSettings: () => void;
  leftSlot?: ReactNode;
  rightSlot?: ReactNode;
  showBorder?: boolean;
  withBackground?: boolean;
  className?: string;
  innerClassName?: string;
  /** When given, the mode toggle comes first. */
  modeToggle?: ModeToggleProps;
}

/** The strip at the bottom of both launcher modes; its key caps give way first when it is narrow. */
export function LauncherFooterBar({
  onOpenSettings,
  leftSlot,
  rightSlot,
  showBorder = true,
  withBackground = true,
  className,
  innerClassName,
  modeToggle,
}: LauncherFooterBarProps) {
  const rowRef = useHintsGiveWay<HTMLDivElement>();
  return (
    <div
      data-slot="launcher-footer"
      className={cn(
        "p-2",
        showBorder && "border-t border-border-subtle",
        // No backdrop blur: the bar never lies over anything but the window's
        // own flat surface, so it would blur one colour at a frame's cost.
        withBackground ? "bg-glass-2" : "bg-transparent",
        className,
      )}
    >
      <div
        ref={rowRef}
        className={cn(
          "flex items-center justify-between gap-3",
          "data-hints-hidden:[&_[data-slot=kbd-group]]:hidden data-hints-hidden:[&_[data-slot=kbd]]:hidden",
          innerClassName,
        )}
      >
        <div className="flex shrink-0 items-center gap-1">
          {modeToggle && (
            <>
              <ModeToggle {...modeToggle} />
              <Separator orientation="vertical" className="mx-1 h-4" />
            </>
          )}
          <Tooltip delayDuration={150}>
            <TooltipTrigger asChild>
              <button
                type="button"
                aria-label="Open settings"
                onClick={onOpenSettings}
                className="rounded-md p-1.5 text-text-muted-7 transition-colors hover:text-white"
              >
                <SettingsIcon className="h-[18px] w-[18px]" />
              </button>
            </TooltipTrigger>
            <TooltipContent side="top" align="end" className="flex items-center gap-2">
              Settings
              <KeyCaps keys={["Ctrl", ","]} />
            </TooltipContent>
          </Tooltip>
          {leftSlot}
        </div>
        <div className="flex shrink-0 items-center gap-1">{rightSlot}</div>
      </div>
    </div>
  );
}
