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
import { Kbd } from "@/kit/kbd";

export interface DiscardChangesDialogProps {
  open: boolean;
  /** Asked by a quit: discarding quits the program too. */
  forQuit: boolean;
  isNew: boolean;
  onKeepEditing: () => void;
  onDiscard: () => void;
  /** Whether an Escape press may discard: not the press (or its repeats) that asked. */
  escapeMayDiscard: () => boolean;
  /** Where the focus goes back to once it closed and the editor stays. */
  onCloseAutoFocus: (event: Event) => void;
}

/**
 * Asked before the editor closes over text the user typed. Keyboard first:
 * the focus starts on "Keep Editing", so Enter goes back to the text, and a
 * second Escape discards.
 */
export function DiscardChangesDialog({
  open,
  forQuit,
  isNew,
  onKeepEditing,
  onDiscard,
  escapeMayDiscard,
  onCloseAutoFocus,
}: DiscardChangesDialogProps) {
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && onKeepEditing()}>
      <AlertDialogContent
        className="max-w-md"
        onCloseAutoFocus={onCloseAutoFocus}
        onEscapeKeyDown={(event) => {
          event.preventDefault();
          if (escapeMayDiscard()) onDiscard();
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>{isNew ? "Discard this new prompt?" : "Discard your changes?"}</AlertDialogTitle>
          <AlertDialogDescription>
            {isNew
              ? "This prompt has not been saved. If you discard it, what you typed is lost."
              : "Your changes to this prompt have not been saved. If you discard them, they are lost."}
          </AlertDialogDescription>
        </AlertDialogHeader>
        {/* Side by side at every width: stacked, it would not fit the smallest window. */}
        <AlertDialogFooter className="flex-row justify-end space-x-2">
          <AlertDialogCancel className="mt-0">
            Keep Editing
            <Kbd className="opacity-60">⏎</Kbd>
          </AlertDialogCancel>
          <button
            type="button"
            className={buttonVariants({ variant: "destructive", className: "bg-red-600 text-white hover:bg-red-600/90" })}
            onClick={onDiscard}
          >
            {forQuit ? "Discard and Quit" : "Discard"}
            <Kbd className="bg-black/20 text-white/80">Esc</Kbd>
          </button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
