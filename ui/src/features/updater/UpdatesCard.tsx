import { DownloadIcon, LoaderCircleIcon, RefreshCwIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { Progress } from "@/kit/progress";
import { formatMegabytes } from "./format";
import type { UpdateInfo, UpdateProgress, UpdateStatus } from "./records";

/** What the Updates section shows of the updater, and what it can ask of it. */
export interface UpdatesCardProps {
  status: UpdateStatus;
  /** The offered update, once one was found. */
  update: UpdateInfo | null;
  progress: UpdateProgress | null;
  error: string | null;
  installedVersion: string | null;
  onCheck: () => void;
  onDownload: () => void;
  onInstall: () => void;
}

const TINTS = {
  blue: "border-blue-500/40 bg-blue-500/10 text-blue-300",
  emerald: "border-emerald-500/40 bg-emerald-500/10 text-emerald-300",
  red: "border-red-500/40 bg-red-500/10 text-red-300",
  neutral: "border-white/15 bg-white/5 text-muted-foreground",
} as const;

const BADGES: Record<UpdateStatus, { text: string; tint: keyof typeof TINTS }> = {
  checking: { text: "Checking...", tint: "blue" },
  downloading: { text: "Downloading", tint: "blue" },
  available: { text: "Update Available", tint: "emerald" },
  downloaded: { text: "Ready to Install", tint: "emerald" },
  installing: { text: "Installing", tint: "blue" },
  error: { text: "Error", tint: "red" },
  idle: { text: "Up to Date", tint: "neutral" },
};

function StatusBadge({ status }: { status: UpdateStatus }) {
  const { text, tint } = BADGES[status];
  return (
    <span
      data-update-badge
      className={cn("rounded-full border px-2.5 py-0.5 text-[11px] font-medium uppercase tracking-[0.18em]", TINTS[tint])}
    >
      {text}
    </span>
  );
}

interface PrimaryAction {
  icon: ReactNode;
  text: string;
  run?: () => void;
  filled?: boolean;
}

const spinning = (icon: ReactNode) => <span className="animate-spin [&_svg]:size-4">{icon}</span>;

function primaryAction(status: UpdateStatus, { onCheck, onDownload, onInstall }: UpdatesCardProps): PrimaryAction {
  switch (status) {
    case "idle":
    case "error":
      return { icon: <RefreshCwIcon />, text: "Check for updates", run: onCheck };
    case "checking":
      return { icon: spinning(<RefreshCwIcon />), text: "Checking…" };
    case "available":
      return { icon: <DownloadIcon />, text: "Download Update", run: onDownload, filled: true };
    case "downloading":
      return { icon: spinning(<LoaderCircleIcon />), text: "Downloading…" };
    case "downloaded":
      return { icon: <RefreshCwIcon />, text: "Install & Restart", run: onInstall, filled: true };
    case "installing":
      return { icon: spinning(<LoaderCircleIcon />), text: "Installing…" };
  }
}

const SECOND_BUTTON: Partial<Record<UpdateStatus, string>> = {
  available: "Recheck",
  downloaded: "Recheck",
  error: "Try again",
};

function UpdateActions(props: UpdatesCardProps) {
  const primary = primaryAction(props.status, props);
  const second = SECOND_BUTTON[props.status];
  return (
    <div className={cn("grid gap-2", second !== undefined && "grid-cols-2")}>
      <Button
        className="w-full"
        variant={primary.filled ? "default" : "outline"}
        disabled={primary.run === undefined}
        onClick={primary.run}
      >
        {primary.icon}
        {primary.text}
      </Button>
      {second !== undefined && (
        <Button className="w-full" variant="outline" onClick={props.onCheck}>
          <RefreshCwIcon />
          {second}
        </Button>
      )}
    </div>
  );
}

export function UpdatesCard(props: UpdatesCardProps) {
  const { status, update, progress, error, installedVersion } = props;
  const available = status === "available";
  const installed = installedVersion ?? "Unknown";

  return (
    <div className="relative flex flex-col gap-4 overflow-hidden rounded-2xl border bg-glass-2 p-4">
      <div aria-hidden className="absolute inset-x-0 top-0 h-px bg-white/10" />
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-3">
          <div
            className={cn(
              "flex size-11 items-center justify-center rounded-[12px] border",
              available ? "border-emerald-500/40 bg-emerald-500/10 text-emerald-300" : "bg-glass-4 text-muted-foreground",
            )}
          >
            <DownloadIcon className="size-5" />
          </div>
          <div className="flex flex-col">
            <span data-update-title className="text-sm font-medium">
              {available && update !== null ? `Version ${update.version} available` : "Current version"}
            </span>
            <span data-update-subtitle className="text-xs text-muted-foreground">
              {available ? `Installed: v${installed}` : `v${installed}`}
            </span>
          </div>
        </div>
        <StatusBadge status={status} />
      </div>

      {available && update !== null && update.releaseNotes !== "" && (
        <div className="rounded-lg border bg-glass-3 px-3 py-2 text-xs">
          <p className="mb-1 font-medium">Release Notes:</p>
          <p data-release-notes className="line-clamp-3 whitespace-pre-line text-muted-foreground">
            {update.releaseNotes}
          </p>
        </div>
      )}

      {status === "downloading" && progress !== null && (
        <div className="flex flex-col gap-2 rounded-lg border bg-glass-3 px-3 py-2 text-xs">
          <div className="flex justify-between">
            <span>Downloading update…</span>
            <span>{progress.percentage}%</span>
          </div>
          <Progress value={progress.percentage} />
          {progress.total > 0 && (
            <span className="text-muted-foreground">
              {formatMegabytes(progress.downloaded)} MB / {formatMegabytes(progress.total)} MB
            </span>
          )}
        </div>
      )}

      {error !== null && (
        <div role="alert" className="rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-xs text-red-300">
          {error}
        </div>
      )}

      <UpdateActions {...props} />
    </div>
  );
}
