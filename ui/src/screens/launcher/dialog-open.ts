// Dialogs drawn over the launcher (the editor, a confirmation, the welcome,
// migration and update dialogs) are modal: while one is open, every key
// belongs to it.
const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';

/** Whether a dialog is open on the page now (one closing counts no longer). */
export const isDialogOpen = (): boolean => document.querySelector(OPEN_DIALOG) !== null;
