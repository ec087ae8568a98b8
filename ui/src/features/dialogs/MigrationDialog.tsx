export interface MigrationDialogProps {
  open: boolean;
  /** Called with false when the dialog closes itself. */
  onOpenChange: (open: boolean) => void;
}

/** The one-time move of the older prompt database into a vault. */
export function MigrationDialog(_props: MigrationDialogProps) {
  return null;
}
