import { Command as CommandPrimitive } from "cmdk";
import { FolderOpenIcon, PenLineIcon, StarIcon, Trash2Icon, CheckIcon } from "lucide-react";
import { type MouseEvent, useEffect, useRef } from "react";
import { Badge } from "@/kit/badge";
import { cn } from "@/kit/cn";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "@/kit/context-menu";
import { OneLine } from "@/kit/one-line";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { type PromptItem, useVaultMutations, useVaultState } from "@/features/vault";
import type { ContextMenuCommand } from "./context-menu-command";
import { itemValue } from "./item-value";
import { MarkedText } from "./MarkedText";
import { pathBadge, relativeVaultPath } from "./path-badge";
import type { ResultRow } from "./result-row";
import { NoMatchesCard } from "./StatusCards";
import type { SelectTrigger } from "./use-copy-prompt";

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

// Menus are drawn in a portal, but React passes their events on to the row
// underneath: a click on a menu item must not also select and copy the row.
const keepInMenu = (event: MouseEvent) => event.stopPropagation();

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
  const trigger = useRef<SelectTrigger>("keyboard");
  const rowElements = useRef(new Map<string, HTMLDivElement>());
  const carriedOut = useRef(contextMenuCommand.token);
  const openMenu = useRef<HTMLElement | null>(null);

  useEffect(() => {
    if (contextMenuCommand.token === carriedOut.current) return;
    carriedOut.current = contextMenuCommand.token;
    if (contextMenuCommand.action === "close") {
      closeOpenMenu();
      return;
    }
    const row = contextMenuCommand.targetId === null ? undefined : rowElements.current.get(contextMenuCommand.targetId);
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

  // The menu primitive closes on Escape; a close command asks it the same way.
  function closeOpenMenu() {
    openMenu.current?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  }

  if (results.length === 0) return <NoMatchesCard />;

  return (
    <div className="flex flex-col gap-3 p-3">
      {results.map(({ prompt, titleSegments, bodySegments, hasBody }) => {
        const relativePath = relativeVaultPath(prompt.id, vault?.path);
        const copied = prompt.id === copiedPromptId;
        return (
          <ContextMenu
            key={prompt.id}
            onOpenChange={(open) => {
              if (open) onContextMenuOpenChange(prompt.id);
              else if (openContextMenuId === prompt.id) onContextMenuOpenChange(null);
            }}
          >
            <ContextMenuTrigger asChild>
              <CommandPrimitive.Item
                ref={(element) => {
                  if (element === null) return;
                  rowElements.current.set(prompt.id, element);
                  return () => {
                    if (rowElements.current.get(prompt.id) === element) rowElements.current.delete(prompt.id);
                  };
                }}
                value={itemValue(prompt.id)}
                onPointerDown={() => (trigger.current = "pointer")}
                onSelect={() => {
                  const selectedBy = trigger.current;
                  trigger.current = "keyboard";
                  onSelectPrompt(prompt, { trigger: selectedBy });
                }}
                data-prompt-id={prompt.id}
                className={cn(
                  "group relative flex scroll-my-8 cursor-default select-none flex-col gap-1 rounded-xl border border-border-subtle bg-glass-2 px-4 py-3 outline-none transition-colors",
                  "data-[selected=true]:border-border-selected data-[selected=true]:bg-glass-8 data-[selected=true]:shadow-[0_0_24px_-8px_var(--accent-glow)]",
                  !disablePointerSelection && "hover:border-border-emphasis hover:bg-glass-5",
                  copied && "border-green-500/70 bg-green-500/10",
                )}
              >
                <div className="flex min-w-0 items-center gap-2">
                  {prompt.isFavorite && (
                    <StarIcon aria-label="Favorite" className="h-3.5 w-3.5 shrink-0 fill-yellow-400 text-yellow-400" />
                  )}
                  <OneLine className="flex-1 font-mono text-sm font-semibold" data-slot="row-title">
                    <MarkedText segments={titleSegments} />
                  </OneLine>
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <Badge variant="outline" className="shrink-0 text-[10px] font-normal" data-slot="path-badge">
                        {pathBadge(relativePath)}
                      </Badge>
                    </TooltipTrigger>
                    <TooltipContent>{relativePath}</TooltipContent>
                  </Tooltip>
                </div>
                {hasBody ? (
                  <p className="line-clamp-2 font-mono text-xs text-text-muted-7" data-slot="row-body">
                    <MarkedText segments={bodySegments} />
                  </p>
                ) : (
                  <p className="text-xs text-text-muted-4">No body content</p>
                )}
                {copied && (
                  <span className="absolute bottom-2 right-3 flex items-center gap-1 rounded-full bg-green-500/20 px-2 py-0.5 text-[10px] text-green-300">
                    <CheckIcon className="h-3 w-3" />
                    Copied!
                  </span>
                )}
              </CommandPrimitive.Item>
            </ContextMenuTrigger>
            <ContextMenuContent
              ref={(element) => {
                openMenu.current = element;
                return () => {
                  if (openMenu.current === element) openMenu.current = null;
                };
              }}
              onClick={keepInMenu}
              onPointerDown={keepInMenu}
              onPointerMove={keepInMenu}
            >
              <ContextMenuItem onSelect={() => onToggleFavorite(prompt, { source: "context_menu" })}>
                <StarIcon className={cn("mr-2 h-4 w-4", prompt.isFavorite && "fill-yellow-400 text-yellow-400")} />
                {prompt.isFavorite ? "Remove from favorites" : "Add to favorites"}
              </ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem onSelect={() => onEditPrompt(prompt, { source: "context_menu" })}>
                <PenLineIcon className="mr-2 h-4 w-4" />
                Edit prompt
              </ContextMenuItem>
              <ContextMenuItem onSelect={() => revealFileInFinderMutation.mutate(prompt.id)}>
                <FolderOpenIcon className="mr-2 h-4 w-4" />
                Reveal in File Manager
              </ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem className="text-red-400 focus:text-red-400" onSelect={() => onRequestDelete(prompt)}>
                <Trash2Icon className="mr-2 h-4 w-4" />
                Delete prompt
              </ContextMenuItem>
            </ContextMenuContent>
          </ContextMenu>
        );
      })}
    </div>
  );
}
