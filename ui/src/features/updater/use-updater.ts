import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "@/lib/failure-text";
import { checkForUpdate, downloadAndInstall, restartApp } from "./api";
import { NO_PROGRESS, type UpdateInfo, type UpdateProgress, type UpdateStatus, applyDownloadEvent } from "./records";

/** How long after the page loads the automatic check runs. */
export const AUTOMATIC_CHECK_DELAY_MS = 2000;

export interface Updater {
  status: UpdateStatus;
  updateInfo: UpdateInfo | null;
  progress: UpdateProgress | null;
  error: string | null;
  checkForUpdates: () => Promise<void>;
  downloadAndInstall: () => Promise<void>;
  relaunch: () => Promise<void>;
}

/**
 * The page's update state and its three operations. With `automaticCheck`
 * one check runs shortly after the page loads; leaving the page earlier
 * cancels it.
 */
export function useUpdater(automaticCheck = true): Updater {
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The update the last check found; a download needs one.
  const pending = useRef<UpdateInfo | null>(null);

  const fail = useCallback((logLine: string, failure: unknown, fallback: string) => {
    console.error(logLine, failure);
    setError(failureText(failure, fallback));
    setStatus("error");
  }, []);

  const checkForUpdates = useCallback(async () => {
    setStatus("checking");
    setError(null);
    try {
      const update = await checkForUpdate();
      pending.current = update;
      setUpdateInfo(update);
      setStatus(update === null ? "idle" : "available");
    } catch (failure) {
      fail("Failed to check for updates:", failure, "Failed to check for updates");
    }
  }, [fail]);

  const download = useCallback(async () => {
    if (pending.current === null) {
      setError("No update available");
      return;
    }
    setStatus("downloading");
    setError(null);
    setProgress(NO_PROGRESS);
    try {
      await downloadAndInstall((message) => setProgress((last) => applyDownloadEvent(last ?? NO_PROGRESS, message)));
      setStatus("downloaded");
    } catch (failure) {
      fail("Failed to download and install update:", failure, "Failed to download update");
    }
  }, [fail]);

  const relaunch = useCallback(async () => {
    setStatus("installing");
    setError(null);
    try {
      await restartApp();
    } catch (failure) {
      fail("Failed to relaunch:", failure, "Failed to restart application");
    }
  }, [fail]);

  useEffect(() => {
    if (!automaticCheck) return;
    const timer = setTimeout(() => void checkForUpdates(), AUTOMATIC_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [automaticCheck, checkForUpdates]);

  return { status, updateInfo, progress, error, checkForUpdates, downloadAndInstall: download, relaunch };
}
