import { memo } from "react";
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/kit/alert-dialog";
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
    <AlertDialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialogContent onCloseAutoFocus={onCloseAutoFocus}>
        <AlertDialogHeader>
          <AlertDialogTitle>Delete this prompt?</AlertDialogTitle>
          <AlertDialogDescription>
            This will permanently remove {name} from your library. You can't undo this action.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <button
            type="button"
            className={buttonVariants({ variant: "destructive", className: "bg-red-600 text-white hover:bg-red-600/90" })}
            onClick={onConfirm}
          >
            Delete prompt
          </button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
});
