import { FolderOpenIcon, PenLineIcon, StarIcon, Trash2Icon } from "lucide-react";
import { type MouseEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { cn } from "@/kit/cn";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "@/kit/context-menu";
import { type PromptItem, useVaultMutations, useVaultState } from "@/features/vault";
import type { ContextMenuCommand } from "./context-menu-command";
import { relativeVaultPath } from "./path-badge";
import { PromptRow } from "./PromptRow";
import type { ResultRow, SelectTrigger } from "./result-row";
import { NoMatchesCard } from "./StatusCards";

export interface ResultListProps {
  results: readonly ResultRow[];
  disablePointerSelection: boolean;
  copiedPromptId: string | null;
  openContextMenuId: string | null;
  contextMenuCommand: ContextMenuCommand;
  onContextMenuOpenChange: (promptId: string | null) => void;
  onSelectPrompt: (prompt: PromptItem, options: { trigger: SelectTrigger }) => void;
  onEditPrompt: (prompt: PromptItem, options: { source: "context_menu" }) => void;
  /** Asks for the delete confirmation of a prompt. */
  onRequestDelete: (prompt: PromptItem) => void;
  onToggleFavorite: (prompt: PromptItem, options: { source: "context_menu" }) => void;
}

const rowOf = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("[data-prompt-id]") : null;

export function ResultList({
  results,
  disablePointerSelection,
  copiedPromptId,
  openContextMenuId,
  contextMenuCommand,
  onContextMenuOpenChange,
  onSelectPrompt,
  onEditPrompt,
  onRequestDelete,
  onToggleFavorite,
}: ResultListProps) {
  const { data: vault } = useVaultState();
  const { revealFileInFinderMutation } = useVaultMutations();
  const list = useRef<HTMLDivElement>(null);
  const carriedOut = useRef(contextMenuCommand.token);
  const openMenu = useRef<HTMLElement | null>(null);
  // One menu serves every row: it shows the prompt of the row it was opened on.
  const [menuPromptId, setMenuPromptId] = useState<string | null>(null);
  const menuPrompt = results.find((row) => row.prompt.id === menuPromptId)?.prompt;

  // The rows keep one select handler whatever the parent passes, so that
  // typing (which makes new handlers) does not draw them again.
  const latestSelect = useRef(onSelectPrompt);
  useLayoutEffect(() => {
    latestSelect.current = onSelectPrompt;
  });
  const selectPrompt = useCallback(
    (prompt: PromptItem, trigger: SelectTrigger) => latestSelect.current(prompt, { trigger }),
    [],
  );

  useEffect(() => {
    if (contextMenuCommand.token === carriedOut.current) return;
    carriedOut.current = contextMenuCommand.token;
    if (contextMenuCommand.action === "close") {
      closeOpenMenu();
      return;
    }
    const row = [...(list.current?.querySelectorAll<HTMLElement>("[data-prompt-id]") ?? [])].find(
      (element) => element.dataset.promptId === contextMenuCommand.targetId,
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
  }, [contextMenuCommand]);

  // A row that leaves the list takes its open menu with it.
  const menuRowGone = openContextMenuId !== null && menuPrompt === undefined;
  useEffect(() => {
    if (menuRowGone) closeOpenMenu();
  }, [menuRowGone]);

  // The menu primitive closes on Escape; a close command asks it the same way.
  function closeOpenMenu() {
    openMenu.current?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  }

  // Between rows there is no menu to open.
  const pickMenuRow = (event: MouseEvent) => {
    const id = rowOf(event.target)?.dataset.promptId;
    if (id === undefined) {
      event.preventDefault();
      return;
    }
    setMenuPromptId(id);
    onContextMenuOpenChange(id);
  };

  if (results.length === 0) return <NoMatchesCard />;

  return (
    <ContextMenu onOpenChange={(open) => open || onContextMenuOpenChange(null)}>
      <ContextMenuTrigger asChild>
        <div ref={list} className="flex flex-col gap-3 p-3" onContextMenu={pickMenuRow}>
          {results.map((row) => (
            <PromptRow
              key={row.prompt.id}
              row={row}
              relativePath={relativeVaultPath(row.prompt.id, vault?.path)}
              copied={row.prompt.id === copiedPromptId}
              hoverable={!disablePointerSelection}
              onSelect={selectPrompt}
            />
          ))}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent
        ref={(element) => {
          openMenu.current = element;
          return () => {
            if (openMenu.current === element) openMenu.current = null;
          };
        }}
      >
        {menuPrompt !== undefined && (
          <>
            <ContextMenuItem onSelect={() => onToggleFavorite(menuPrompt, { source: "context_menu" })}>
              <StarIcon className={cn("mr-2 h-4 w-4", menuPrompt.isFavorite && "fill-yellow-400 text-yellow-400")} />
              {menuPrompt.isFavorite ? "Remove from favorites" : "Add to favorites"}
            </ContextMenuItem>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => onEditPrompt(menuPrompt, { source: "context_menu" })}>
              <PenLineIcon className="mr-2 h-4 w-4" />
              Edit prompt
            </ContextMenuItem>
            <ContextMenuItem onSelect={() => revealFileInFinderMutation.mutate(menuPrompt.id)}>
              <FolderOpenIcon className="mr-2 h-4 w-4" />
              Reveal in File Manager
            </ContextMenuItem>
            <ContextMenuSeparator />
            <ContextMenuItem className="text-red-400 focus:text-red-400" onSelect={() => onRequestDelete(menuPrompt)}>
              <Trash2Icon className="mr-2 h-4 w-4" />
              Delete prompt
            </ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}
