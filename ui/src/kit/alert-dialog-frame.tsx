import type { ComponentProps, ReactElement, ReactNode } from "react";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "./alert-dialog";

export interface AlertDialogFrameProps extends Omit<ComponentProps<typeof AlertDialogContent>, "title"> {
  open: boolean;
  onOpenChange?: (open: boolean) => void;
  title: ReactNode;
  /** The element that describes the dialog: it takes the description's id and text style. */
  description: ReactElement;
  /** The buttons, in the footer. */
  actions: ReactNode;
}

/**
 * An alert dialog laid out as a title, its description, what the caller puts
 * between them and the footer (the children), and the footer's actions. The
 * other props go to the dialog's content.
 */
export function AlertDialogFrame({
  open,
  onOpenChange,
  title,
  description,
  actions,
  children,
  ...contentProps
}: AlertDialogFrameProps) {
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent {...contentProps}>
        <AlertDialogHeader>
          <AlertDialogTitle>{title}</AlertDialogTitle>
          <AlertDialogDescription asChild>{description}</AlertDialogDescription>
        </AlertDialogHeader>
        {children}
        <AlertDialogFooter>{actions}</AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
