/** A request to the result list to open or close a row's context menu; each token is carried out once. */
export interface ContextMenuCommand {
  token: number;
  action: "open" | "close";
  targetId: string | null;
}

export const NO_MENU_COMMAND: ContextMenuCommand = { token: 0, action: "close", targetId: null };

/**
 * The next command of the menu toggle, and which menu counts as open after it.
 * The target is the selected row, else the first row, else none.
 */
export function toggleMenuCommand(
  previous: ContextMenuCommand,
  openId: string | null,
  target: string | null,
): { command: ContextMenuCommand | null; openId: string | null } {
  const token = previous.token + 1;
  if (openId !== null && openId === target) return { command: { token, action: "close", targetId: openId }, openId: null };
  if (target !== null) return { command: { token, action: "open", targetId: target }, openId: target };
  if (openId !== null) return { command: { token, action: "close", targetId: openId }, openId: null };
  return { command: null, openId: null };
}
