import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { type PromptItem, promptBodyQuery, usePromptMutations } from "@/features/vault";
import type { EditorSource } from "./records";

const newPrompt = (): PromptItem => ({
  id: "",
  title: "",
  body: "",
  isFavorite: false,
  usageCount: 0,
  createdAt: 0,
  modifiedAt: 0,
  lastUsedAt: null,
});

function fileText(title: string, body: string, isFavorite: boolean): string {
  return ["---", `title: ${JSON.stringify(title)}`, `is_favorite: ${isFavorite}`, "---", "", body].join("\n");
}

/** The launcher's prompt editor: its open flag, the prompt being edited and its operations. */
export function usePromptEditor() {
  const queryClient = useQueryClient();
  const track = useTrackEvent();
  const { createPromptMutation, updatePromptMutation } = usePromptMutations("");
  const [isOpen, setOpen] = useState(false);
  const [prompt, setPrompt] = useState<PromptItem | null>(null);

  const openForNew = useCallback(
    (source: EditorSource) => {
      track("Editor Opened", { mode: "create", source });
      setPrompt(newPrompt());
      setOpen(true);
    },
    [track],
  );

  const openForEdit = useCallback(
    async (source: EditorSource, item: PromptItem) => {
      track("Editor Opened", { mode: "edit", source });
      try {
        const body = await queryClient.fetchQuery(promptBodyQuery(item.id));
        setPrompt({ ...item, body });
        setOpen(true);
      } catch (error) {
        console.error("Failed to load prompt content:", error);
        toast.error("Failed to load prompt content");
      }
    },
    [queryClient, track],
  );

  const save = useCallback(
    async (title: string, body: string) => {
      const edited = prompt ?? newPrompt();
      const content = fileText(title, body, edited.isFavorite);
      if (edited.id === "") await createPromptMutation.mutateAsync(content);
      else await updatePromptMutation.mutateAsync({ filePath: edited.id, content });
      track("Prompt Saved", { is_new: edited.id === "", title_length: title.length, body_length: body.length });
      setOpen(false);
    },
    [prompt, createPromptMutation, updatePromptMutation, track],
  );

  return { isOpen, setOpen, prompt, openForNew, openForEdit, save };
}

export type PromptEditorState = ReturnType<typeof usePromptEditor>;
