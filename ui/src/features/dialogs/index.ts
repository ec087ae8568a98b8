// The launcher's first-start dialogs and the update dialog.
export { MigrationDialog, type MigrationDialogProps } from "./MigrationDialog";
export { UpdateDialog } from "./UpdateDialog";
