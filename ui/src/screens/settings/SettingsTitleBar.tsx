import type { MouseEvent, ReactNode } from "react";
import { cn } from "@/kit/cn";
import { closeSettingsWindow, minimizeSettingsWindow } from "@/features/settings-window";

const LIGHT = "flex size-3 items-center justify-center rounded-full shadow-[inset_0_0_0_1px_rgb(0_0_0/0.25)]";
const GLYPH = "text-[9px] font-bold leading-none text-black/70 opacity-0 group-hover/lights:opacity-100";

// A press on a light must not start a move of the window.
const keepFromDrag = (event: MouseEvent) => event.stopPropagation();

function LightButton({ label, color, onClick, children }: { label: string; color: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      data-drag-region="false"
      onMouseDown={keepFromDrag}
      onClick={onClick}
      className={cn(LIGHT, color, "transition-[filter] hover:brightness-110")}
    >
      <span aria-hidden className={GLYPH}>
        {children}
      </span>
    </button>
  );
}

/** The frameless window's own title bar: it moves the window and holds its buttons. */
export function SettingsTitleBar() {
  return (
    <div
      data-drag-region="true"
      className="relative z-10 flex h-11 shrink-0 items-center border-b border-white/10 bg-[#151515] px-4"
    >
      <div data-drag-region="false" className="group/lights flex items-center gap-2">
        <LightButton label="Close settings" color="bg-[#ff5f57]" onClick={closeSettingsWindow}>
          ×
        </LightButton>
        <LightButton label="Minimize settings" color="bg-[#febc2e]" onClick={minimizeSettingsWindow}>
          –
        </LightButton>
        <span aria-hidden className={cn(LIGHT, "bg-[#6f6f6f]/70")}>
          <span className="text-[9px] font-bold leading-none text-black/70 opacity-0 group-hover/lights:opacity-60">+</span>
        </span>
      </div>
      <h1 className="pointer-events-none absolute inset-0 flex items-center justify-center text-xs font-semibold uppercase tracking-[0.2em] text-muted-foreground">
        Settings
      </h1>
    </div>
  );
}
