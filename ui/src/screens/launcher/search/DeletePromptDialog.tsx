import { memo } from "react";
import { AlertDialogCancel } from "@/kit/alert-dialog";
import { AlertDialogFrame } from "@/kit/alert-dialog-frame";
import { buttonVariants } from "@/kit/button";
import type { PromptItem } from "@/features/vault";

export interface DeletePromptDialogProps {
  prompt: PromptItem | null;
  open: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  /** Where the focus goes once the dialog has closed (the menu it came from is gone). */
  onCloseAutoFocus?: (event: Event) => void;
}

/** The confirmation before a prompt file is deleted; the focus starts on "Cancel". */
export const DeletePromptDialog = memo(function DeletePromptDialog({ prompt, open, onCancel, onConfirm, onCloseAutoFocus }: DeletePromptDialogProps) {
  const name = prompt?.title ? `"${prompt.title}"` : "this prompt";
  return (
    <AlertDialogFrame
      open={open}
      onOpenChange={(next) => !next && onCancel()}
      onCloseAutoFocus={onCloseAutoFocus}
      title="Delete this prompt?"
      description={<p>This will permanently remove {name} from your library. You can't undo this action.</p>}
      actions={
        <>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <button
            type="button"
            className={buttonVariants({ variant: "destructive", className: "bg-red-600 text-white hover:bg-red-600/90" })}
            onClick={onConfirm}
          >
            Delete prompt
          </button>
        </>
      }
    />
  );
});
