import { useCallback } from "react";
import { toast } from "sonner";
import { type PromptItem, usePromptMutations } from "@/features/vault";
import type { SelectTrigger } from "./search/result-row";

type Track = (eventName: string, properties: Record<string, unknown>) => void;
type Source = { source: "context_menu" };

/** Favourite, delete and the copy's usage count, with their reports. */
export function usePromptActions(query: string, shownIds: readonly string[], track: Track) {
  const { toggleFavoriteMutation, deletePromptMutation, incrementUsageMutation } = usePromptMutations(query);
  const hasQuery = query.trim() !== "";
  const { mutate: toggleFavorite } = toggleFavoriteMutation;
  const { mutate: deletePrompt } = deletePromptMutation;
  const { mutate: incrementUsage } = incrementUsageMutation;

  const onToggleFavorite = useCallback(
    (prompt: PromptItem, { source }: Source) =>
      toggleFavorite(
        { prompt },
        {
          onSuccess: () =>
            track("Favorite Toggled", {
              prompt_id: prompt.id,
              to_state: prompt.isFavorite ? "default" : "favorite",
              source,
              has_query: hasQuery,
            }),
          onError: (error) => {
            console.error("Failed to toggle favorite:", error);
            toast.error("Failed to toggle favorite");
          },
        },
      ),
    [toggleFavorite, track, hasQuery],
  );

  const onDeletePrompt = useCallback(
    (prompt: PromptItem, { source }: Source) =>
      deletePrompt(
        { prompt },
        {
          onSuccess: () => {
            toast.success("Prompt deleted");
            track("Prompt Deleted", {
              prompt_id: prompt.id,
              was_favorite: prompt.isFavorite,
              usage_count: prompt.usageCount,
              source,
              has_query: hasQuery,
            });
          },
          onError: (error) => {
            console.error("Failed to delete prompt:", error);
            toast.error("Failed to delete prompt");
          },
        },
      ),
    [deletePrompt, track, hasQuery],
  );

  const onCopied = useCallback(
    (prompt: PromptItem, trigger: SelectTrigger) => {
      incrementUsage(prompt.id, { onError: (error) => console.debug("Failed to increment usage:", error) });
      const rank = shownIds.indexOf(prompt.id);
      track("Prompt Copied", {
        prompt_id: prompt.id,
        query_length: query.length,
        has_query: hasQuery,
        trigger_method: trigger,
        total_prompt_count: shownIds.length,
        ...(rank === -1 ? {} : { result_rank: rank + 1 }),
      });
    },
    [incrementUsage, track, query, hasQuery, shownIds],
  );

  return { onToggleFavorite, onDeletePrompt, onCopied };
}
