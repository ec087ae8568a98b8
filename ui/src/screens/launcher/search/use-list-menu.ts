import { type MouseEvent, useEffect, useRef, useState } from "react";
import type { ContextMenuCommand } from "./context-menu-command";
import type { ResultRow } from "./result-row";

const rowOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("[data-prompt-id]") : null;

/**
 * The result list's one context menu: it shows the prompt of the row it was
 * opened on, opens and closes on the palette's commands (each carried out
 * once), and closes when its row leaves the list.
 */
export function useListMenu(
  results: readonly ResultRow[],
  openContextMenuId: string | null,
  command: ContextMenuCommand,
  onOpenChange: (promptId: string | null) => void,
) {
  const list = useRef<HTMLDivElement>(null);
  const openMenu = useRef<HTMLElement | null>(null);
  const carriedOut = useRef(command.token);
  const [menuPromptId, setMenuPromptId] = useState<string | null>(null);
  const menuPrompt = results.find((row) => row.prompt.id === menuPromptId)?.prompt;

  useEffect(() => {
    if (command.token === carriedOut.current) return;
    carriedOut.current = command.token;
    if (command.action === "close") {
      closeOpenMenu();
      return;
    }
    const row = [...(list.current?.querySelectorAll<HTMLElement>("[data-prompt-id]") ?? [])].find(
      (element) => element.dataset.promptId === command.targetId,
    );
    if (row === undefined) return;
    const box = row.getBoundingClientRect();
    row.dispatchEvent(
      new globalThis.MouseEvent("contextmenu", {
        bubbles: true,
        cancelable: true,
        button: 2,
        clientX: box.left + box.width / 2,
        clientY: box.top + box.height / 2,
      }),
    );
  }, [command]);

  const menuRowGone = openContextMenuId !== null && menuPrompt === undefined;
  useEffect(() => {
    if (menuRowGone) closeOpenMenu();
  }, [menuRowGone]);

  // The menu primitive closes on Escape; a close command asks it the same way.
  function closeOpenMenu() {
    openMenu.current?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  }

  /** For the list's context-menu event: between rows there is no menu to open. */
  const pickMenuRow = (event: MouseEvent) => {
    const id = rowOf(event.target)?.dataset.promptId;
    if (id === undefined) {
      event.preventDefault();
      return;
    }
    setMenuPromptId(id);
    onOpenChange(id);
  };

  /** For the menu content's ref: the open menu's element. */
  const menuRef = (element: HTMLElement | null) => {
    openMenu.current = element;
    return () => {
      if (openMenu.current === element) openMenu.current = null;
    };
  };

  return { list, menuRef, menuPrompt, pickMenuRow };
}
