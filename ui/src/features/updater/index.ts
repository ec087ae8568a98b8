// Updates of the program: the check, the download with its progress, the
// restart, and their two views: the dialog over the launcher and the card in
// the settings.
export { DOWNLOAD_PROGRESS_EVENT, checkForUpdate, downloadAndInstall, restartApp } from "./api";
export * from "./records";
export { formatMegabytes, formatReleaseDate } from "./format";
export { UpdateDialog } from "./UpdateDialog";
export { UpdatesCard, type UpdatesCardProps } from "./UpdatesCard";
export { AUTOMATIC_CHECK_DELAY_MS, type Updater, useUpdater } from "./use-updater";
