// The feedback mail, composed in a dialog and handed to the mail client.
export { FeedbackDialog, type FeedbackDialogProps } from "./FeedbackDialog";
