/** Restarts the page from its entry; its query cache and state start afresh. */
export function reloadPage(): void {
  window.location.reload();
}
