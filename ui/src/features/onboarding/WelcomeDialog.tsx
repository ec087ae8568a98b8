import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import type { AppMode } from "@/features/app-mode";
import { useAutostartSwitch } from "@/features/autostart";
import { ShortcutRecorder, shortcutDisplayTokens } from "@/features/shortcut";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { KeyCaps } from "@/kit/kbd";
import { Switch } from "@/kit/switch";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { useShiftTab } from "./use-shift-tab";

export interface WelcomeDialogProps {
  open: boolean;
  /** Called with the chosen mode on "Get Started". */
  onSelectMode: (mode: AppMode) => void;
  /** Closes the dialog, stores the flag and reports the completion; called once per opening. */
  onComplete: () => void;
  /** Called once the dialog has closed, to put the focus where the user types next. */
  onClosed: () => void;
}

const MODE_LINES: Record<AppMode, string> = {
  enhancer: "Enhancer · Polish and structure your prompts.",
  search: "Search · Find saved prompts instantly.",
};

const SHIFT_TAB = shortcutDisplayTokens("Shift+Tab").map((token) => token.label);

function Card({ heading, line, aside, children }: { heading: string; line: string; aside: ReactNode; children?: ReactNode }) {
  return (
    <section className="rounded-2xl border border-border/60 bg-glass-6 p-4">
      <div className="flex items-center justify-between gap-4">
        <div className="space-y-1">
          <h3 className="text-xs uppercase tracking-[0.16em] text-muted-foreground/80">{heading}</h3>
          <p className="text-sm text-muted-foreground">{line}</p>
        </div>
        {aside}
      </div>
      {children}
    </section>
  );
}

function ModeTile({ mode, chosen, onChoose, children }: { mode: AppMode; chosen: boolean; onChoose: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      data-mode={mode}
      aria-pressed={chosen}
      onClick={onChoose}
      className={cn(
        "relative flex-1 rounded-xl border p-3 text-left transition",
        chosen
          ? "border-white/35 bg-glass-6/70 ring-1 ring-white/20"
          : "border-border-subtle/70 bg-glass-4/70 opacity-70 hover:border-border-emphasis hover:bg-glass-6 hover:opacity-90",
      )}
    >
      {chosen && (
        <span className="absolute right-2 top-2 size-1.5 rounded-full bg-white/60 shadow-[0_0_6px_2px_rgba(255,255,255,0.35)]" />
      )}
      {children}
    </button>
  );
}

function ShiftTabHint() {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span>
          <KeyCaps keys={SHIFT_TAB} />
        </span>
      </TooltipTrigger>
      <TooltipContent>Shift+Tab</TooltipContent>
    </Tooltip>
  );
}

function LaunchAtLogin() {
  const { isSupported, error, switchProps } = useAutostartSwitch();

  return (
    <Card
      heading="Launch at login"
      line="Launch Quillbeacon automatically on startup."
      aside={<Switch aria-label="Toggle launch at login" {...switchProps} />}
    >
      {error !== null ? (
        <p className="mt-2 text-xs text-red-400">{error}</p>
      ) : (
        !isSupported && <p className="mt-2 text-xs text-muted-foreground">Manage this preference from the desktop app.</p>
      )}
    </Card>
  );
}

/**
 * The first-start dialog: the global shortcut, the mode the launcher opens
 * in and launch at login. It cannot be dismissed; only "Get Started" ends it.
 */
export function WelcomeDialog({ open, onSelectMode, onComplete, onClosed }: WelcomeDialogProps) {
  const [mode, setMode] = useState<AppMode>("enhancer");
  const completed = useRef(false);
  const getStarted = useRef<HTMLButtonElement>(null);

  // The next opening starts afresh.
  useEffect(() => {
    if (open) return;
    setMode("enhancer");
    completed.current = false;
  }, [open]);

  const flipMode = useCallback(() => setMode((chosen) => (chosen === "enhancer" ? "search" : "enhancer")), []);
  useShiftTab(open, flipMode);

  const complete = () => {
    if (completed.current) return;
    completed.current = true;
    onSelectMode(mode);
    onComplete();
  };

  return (
    <Dialog open={open}>
      <DialogContent
        hideClose
        className="rounded-3xl bg-background/95 shadow-2xl backdrop-blur-xl sm:max-w-xl sm:rounded-3xl"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          getStarted.current?.focus();
        }}
        // Nothing outside the dialog had the focus before it opened.
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          onClosed();
        }}
        onEscapeKeyDown={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle className="text-2xl">Welcome to Quillbeacon</DialogTitle>
          <DialogDescription className="sr-only">
            Choose your global shortcut, the mode Quillbeacon opens in and whether it launches at login.
          </DialogDescription>
        </DialogHeader>

        <div className="space-y-3">
          <Card heading="Global shortcut" line="Show/Hide Quillbeacon from anywhere." aside={<ShortcutRecorder />} />

          <Card heading="Default mode" line={MODE_LINES[mode]} aside={<ShiftTabHint />}>
            <div className="mt-3 flex gap-3">
              <ModeTile mode="enhancer" chosen={mode === "enhancer"} onChoose={() => setMode("enhancer")}>
                <div className="rounded-lg border border-border-subtle bg-glass-4 p-2 text-xs text-muted-foreground">
                  Dump your rough prompt, notes, or context…
                </div>
              </ModeTile>
              <ModeTile mode="search" chosen={mode === "search"} onChoose={() => setMode("search")}>
                <div className="space-y-2">
                  <div className="rounded-md border border-border-subtle bg-glass-4 px-2 py-1 text-xs text-muted-foreground">
                    Search prompts…
                  </div>
                  <div className="h-1.5 w-5/6 rounded-full bg-white/10" />
                  <div className="h-1.5 w-4/5 rounded-full bg-white/10" />
                  <div className="h-1.5 w-2/3 rounded-full bg-white/10" />
                </div>
              </ModeTile>
            </div>
          </Card>

          <LaunchAtLogin />
        </div>

        <DialogFooter>
          <Button ref={getStarted} size="lg" className="w-full" onClick={complete}>
            Get Started
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
