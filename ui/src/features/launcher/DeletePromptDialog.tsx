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
}

/** The confirmation before a prompt file is deleted; the focus starts on "Cancel". */
export function DeletePromptDialog({ prompt, open, onCancel, onConfirm }: DeletePromptDialogProps) {
  const name = prompt?.title ? `"${prompt.title}"` : "this prompt";
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialogContent>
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
}
