import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { type PromptItem, promptBodyQuery, usePromptMutations } from "@/features/vault";
import { promptFileText } from "./prompt-file";
import { type EditorSource, newPrompt } from "./records";

/**
 * The launcher's prompt editor: its open flag, the prompt being edited, and
 * the three operations (open for a new prompt, open for editing once the
 * full text is loaded, save). The dialog closes itself after a save.
 */
export function usePromptEditor() {
  const queryClient = useQueryClient();
  const track = useTrackEvent();
  // Creating and updating do not touch the list's cached pages.
  const { createPromptMutation, updatePromptMutation } = usePromptMutations("");
  const { mutateAsync: createFile } = createPromptMutation;
  const { mutateAsync: updateFile } = updatePromptMutation;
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
    async (source: EditorSource, item: PromptItem | undefined) => {
      if (item === undefined) return;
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
      const isNew = edited.id === "";
      const content = promptFileText(title, body, edited.isFavorite);
      try {
        if (isNew) {
          const path = await createFile(content);
          toast.success("Prompt created successfully");
          console.log("Created file:", path);
        } else {
          await updateFile({ filePath: edited.id, content });
          toast.success("Prompt updated successfully");
        }
      } catch (error) {
        console.error("Failed to save prompt:", error);
        toast.error(isNew ? "Failed to create prompt" : "Failed to update prompt");
        throw error;
      }
      track("Prompt Saved", { is_new: isNew, title_length: title.length, body_length: body.length });
    },
    [prompt, createFile, updateFile, track],
  );

  return { isOpen, setOpen, prompt, openForNew, openForEdit, save };
}

export type PromptEditorState = ReturnType<typeof usePromptEditor>;
