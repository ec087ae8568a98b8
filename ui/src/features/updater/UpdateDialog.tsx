import { useEffect, useState } from "react";
import { Button } from "@/kit/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/kit/dialog";
import { Progress } from "@/kit/progress";
import { formatMegabytes, formatReleaseDate } from "./format";
import type { UpdateInfo, UpdateProgress } from "./records";
import { type Updater, useUpdater } from "./use-updater";

function describe(info: UpdateInfo, downloaded: boolean): string {
  if (downloaded) return "The update has been downloaded and is ready to install. Click Install to restart the app.";
  const current = info.currentVersion ? ` Current version: ${info.currentVersion}` : "";
  return `A new version of Quillbeacon is available.${current}`;
}

function DownloadProgress({ progress }: { progress: UpdateProgress }) {
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between text-sm">
        <span>Downloading update...</span>
        <span>{progress.percentage}%</span>
      </div>
      <Progress value={progress.percentage} className="h-2" />
      {progress.total > 0 && (
        <p className="text-xs text-muted-foreground">
          {formatMegabytes(progress.downloaded)} MB / {formatMegabytes(progress.total)} MB
        </p>
      )}
    </div>
  );
}

function Actions({ updater, onLater, onClose }: { updater: Updater; onLater: () => void; onClose: () => void }) {
  switch (updater.status) {
    case "available":
      return (
        <>
          <Button variant="outline" onClick={onLater}>
            Later
          </Button>
          <Button onClick={() => void updater.downloadAndInstall()}>Download Update</Button>
        </>
      );
    case "downloading":
      return <Button disabled>Downloading...</Button>;
    case "downloaded":
      return (
        <>
          <Button variant="outline" onClick={onClose}>
            Install Later
          </Button>
          <Button onClick={() => void updater.relaunch()}>Install &amp; Restart</Button>
        </>
      );
    case "error":
      return (
        <Button variant="outline" onClick={onClose}>
          Close
        </Button>
      );
    default:
      return null;
  }
}

/**
 * Checks for an update shortly after the launcher page loads and offers it.
 * "Later" keeps it closed for the rest of the page's life; closing it any
 * other way lets it return when the download is ready.
 */
export function UpdateDialog() {
  const updater = useUpdater(true);
  const { status, updateInfo, progress, error } = updater;
  const [open, setOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);

  useEffect(() => {
    if ((status === "available" && !dismissed) || status === "downloaded") setOpen(true);
  }, [status, dismissed]);

  if (updateInfo === null) return null;
  const downloaded = status === "downloaded";
  const releaseDate = updateInfo.releaseDate === undefined ? null : formatReleaseDate(updateInfo.releaseDate);

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent className="sm:max-w-[500px]" aria-describedby="update-description">
        <DialogHeader>
          <DialogTitle>{downloaded ? "Update Ready to Install" : `Update Available: ${updateInfo.version}`}</DialogTitle>
          <DialogDescription id="update-description">{describe(updateInfo, downloaded)}</DialogDescription>
        </DialogHeader>
        <div className="space-y-4">
          {releaseDate !== null && <p className="text-xs text-muted-foreground">Released: {releaseDate}</p>}
          {status === "downloading" && progress !== null && <DownloadProgress progress={progress} />}
          {error !== null && (
            <div className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
              {error}
            </div>
          )}
        </div>
        <DialogFooter>
          <Actions
            updater={updater}
            onLater={() => {
              setDismissed(true);
              setOpen(false);
            }}
            onClose={() => setOpen(false)}
          />
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
