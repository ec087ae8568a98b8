import { useEffect, useState } from "react";
import { type ContextMenuCommand, NO_MENU_COMMAND, toggleMenuCommand } from "./context-menu-command";
import type { ResultRow } from "./result-row";

/**
 * Which row's context menu is open, and the commands that open or close it
 * from the keyboard. A row that leaves the list no longer counts as open.
 */
export function useRowMenu(results: readonly ResultRow[]) {
  const [openMenuId, setOpenMenuId] = useState<string | null>(null);
  const [menuCommand, setMenuCommand] = useState<ContextMenuCommand>(NO_MENU_COMMAND);

  useEffect(() => {
    if (openMenuId !== null && !results.some((row) => row.prompt.id === openMenuId)) setOpenMenuId(null);
  }, [results, openMenuId]);

  /** Opens the menu of `target` (the selected row, else the first), or closes the open one. */
  const toggleMenu = (target: string | null) => {
    const next = toggleMenuCommand(menuCommand, openMenuId, target);
    if (next.command !== null) setMenuCommand(next.command);
    setOpenMenuId(next.openId);
  };

  return { openMenuId, setOpenMenuId, menuCommand, toggleMenu };
}
