// The page's view of an offered update and of its download.

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "downloaded" | "installing" | "error";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  releaseNotes: string;
  /** As the manifest gives it; absent when it gives none. */
  releaseDate?: string;
}

export interface UpdateProgress {
  downloaded: number;
  /** 0 when the download does not report its length. */
  total: number;
  /** Whole number from 0 to 100. */
  percentage: number;
}

/** The updater service's answer to a check that found an update. */
export interface BackendUpdate {
  version: string;
  currentVersion: string;
  notes: string;
  date: string | null;
}

/** One message of "updater://download-progress". */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data: Record<string, never> };

export function toUpdateInfo(update: BackendUpdate): UpdateInfo {
  return {
    version: update.version,
    currentVersion: update.currentVersion,
    releaseNotes: update.notes,
    ...(update.date ? { releaseDate: update.date } : {}),
  };
}

function percentOf(downloaded: number, total: number): number {
  return total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
}

/** The progress after one download event. */
export function applyDownloadEvent(progress: UpdateProgress, message: DownloadEvent): UpdateProgress {
  switch (message.event) {
    case "Started":
      return { downloaded: 0, total: message.data.contentLength ?? 0, percentage: 0 };
    case "Progress": {
      const downloaded = progress.downloaded + message.data.chunkLength;
      return { ...progress, downloaded, percentage: percentOf(downloaded, progress.total) };
    }
    case "Finished":
      return { ...progress, downloaded: progress.total > 0 ? progress.total : progress.downloaded, percentage: 100 };
  }
}

export const NO_PROGRESS: UpdateProgress = { downloaded: 0, total: 0, percentage: 0 };
