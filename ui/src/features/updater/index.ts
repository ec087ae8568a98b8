// Updates of the program: the check, the download with its progress, the restart.
export { DOWNLOAD_PROGRESS_EVENT, checkForUpdate, downloadAndInstall, restartApp } from "./api";
export * from "./records";
export { formatMegabytes, formatReleaseDate } from "./format";
export { AUTOMATIC_CHECK_DELAY_MS, type Updater, useUpdater } from "./use-updater";
