import { type ComponentProps, memo } from "react";
import { Button } from "@/kit/button";
import { Kbd, KeyCaps } from "@/kit/kbd";
import { Separator } from "@/kit/separator";
import { LauncherFooterBar } from "../footer/LauncherFooterBar";

export interface PaletteFooterProps {
  showBadge: boolean;
  /** The search failed: nothing can be created until it works again. */
  newDisabled: boolean;
  hasPrompts: boolean;
  emptyLibrary: boolean;
  primaryDisabled: boolean;
  onOpenSettings: () => void;
  onModeToggle: () => void;
  onNew: () => void;
  onOptions: () => void;
  onPrimary: () => void;
}

/** A footer button with its Ctrl key caps. */
function FooterAction({ label, letter, ...props }: { label: string; letter: string } & ComponentProps<"button">) {
  return (
    <Button variant="ghost" size="sm" {...props}>
      {label}
      <KeyCaps keys={["Ctrl", letter]} />
    </Button>
  );
}

/** The search mode's footer: New, the row options and Copy (Run for the create suggestion); drawn again only when its inputs change. */
export const PaletteFooter = memo(function PaletteFooter(props: PaletteFooterProps) {
  return (
    <LauncherFooterBar
      onOpenSettings={props.onOpenSettings}
      modeToggle={{ isEnhancerMode: false, showBadge: props.showBadge, onToggle: props.onModeToggle }}
      leftSlot={
        <>
          <Separator orientation="vertical" className="mx-1 h-4" />
          <FooterAction label="New" letter="N" disabled={props.newDisabled} onClick={props.onNew} />
        </>
      }
      rightSlot={
        <>
          {props.hasPrompts && (
            <>
              <FooterAction label="Options" letter="K" onClick={props.onOptions} />
              <Separator orientation="vertical" className="mx-1 h-4" />
            </>
          )}
          <Button
            variant="secondary"
            size="sm"
            disabled={props.primaryDisabled}
            className="disabled:opacity-60"
            onClick={props.onPrimary}
          >
            {props.emptyLibrary ? "Run" : "Copy"}
            <Kbd>⏎</Kbd>
          </Button>
        </>
      }
    />
  );
});
