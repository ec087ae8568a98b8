import { FolderOpenIcon, PenLineIcon, StarIcon, Trash2Icon } from "lucide-react";
import { memo } from "react";
import { cn } from "@/kit/cn";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "@/kit/context-menu";
import { type PromptItem, useVaultMutations, useVaultState } from "@/features/vault";
import type { ContextMenuCommand } from "./context-menu-command";
import { relativeVaultPath } from "./path-badge";
import { PromptRow } from "./PromptRow";
import type { ResultRow, SelectTrigger } from "./result-row";
import { NoMatchesCard } from "./StatusCards";
import { useLatestHandler } from "./use-latest-handler";
import { useListMenu } from "./use-list-menu";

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

/** Drawn again only when its own inputs change, not at every keystroke of the palette. */
export const ResultList = memo(function ResultList({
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
  const { list, menuRef, menuPrompt, pickMenuRow } = useListMenu(
    results,
    openContextMenuId,
    contextMenuCommand,
    onContextMenuOpenChange,
  );

  // The rows keep one select handler whatever the parent passes, so that
  // typing (which makes new handlers) does not draw them again.
  const selectPrompt = useLatestHandler((prompt: PromptItem, trigger: SelectTrigger) => onSelectPrompt(prompt, { trigger }));

  if (results.length === 0) return <NoMatchesCard />;

  return (
    <ContextMenu onOpenChange={(open) => open || onContextMenuOpenChange(null)}>
      <ContextMenuTrigger asChild>
        <div ref={list} className="flex flex-col gap-3 p-3" onContextMenu={pickMenuRow}>
          {/* Keyed by place: another query's rows take over the rows on
              screen in place instead of new ones being made. */}
          {results.map((row, place) => (
            <PromptRow
              key={place}
              row={row}
              relativePath={relativeVaultPath(row.prompt.id, vault?.path)}
              copied={row.prompt.id === copiedPromptId}
              hoverable={!disablePointerSelection}
              onSelect={selectPrompt}
            />
          ))}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent ref={menuRef}>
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
});
