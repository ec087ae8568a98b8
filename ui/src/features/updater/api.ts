import { invoke, run } from "@/shell/bridge";
import { getCurrentWindow } from "@/shell/windows";
import { type BackendUpdate, type DownloadEvent, type UpdateInfo, toUpdateInfo } from "./records";

/** The event through which the updater reports a download to the calling window. */
export const DOWNLOAD_PROGRESS_EVENT = "updater://download-progress";

/** The update on offer, or null when the running version is the newest. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const update = await invoke<BackendUpdate | null>("plugin:updater|check");
  return update === null ? null : toUpdateInfo(update);
}

/**
 * Downloads, verifies and installs the update the last check found. The
 * progress listener is in place before the download starts and is removed
 * once it has ended, whatever the outcome.
 */
export async function downloadAndInstall(onProgress: (message: DownloadEvent) => void): Promise<void> {
  const unlisten = await getCurrentWindow().listen<DownloadEvent>(DOWNLOAD_PROGRESS_EVENT, ({ payload }) =>
    onProgress(payload),
  );
  try {
    await run("plugin:updater|download_and_install");
  } finally {
    unlisten();
  }
}

/** Ends the program and starts the installed one. */
export const restartApp = () => run("plugin:process|restart");
