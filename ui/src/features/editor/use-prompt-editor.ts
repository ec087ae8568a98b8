import { useCallback, useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { type PromptItem, getPromptFile, usePromptMutations } from "@/features/vault";
import { failureText } from "@/lib/failure-text";
import { CHANGED_ON_DISK, PROMPT_TOO_LARGE, VAULT_FOLDER_NOT_FOUND } from "@/shell/backend-texts";
import { promptFileText } from "./prompt-file";
import { type EditorSource, newPrompt } from "./records";

const CHANGED_ON_DISK_ADVICE =
  "The file changed on disk after you opened it. Your edit is still here: copy it, then open the prompt again.";

/**
 * What a failed save's toast adds: advice, the missing vault folder, which
 * the user can bring back, or that the prompt is too large to save.
 */
function saveFailureDetail(error: unknown): string | undefined {
  if (error === CHANGED_ON_DISK) return CHANGED_ON_DISK_ADVICE;
  const text = failureText(error, "");
  return text.startsWith(VAULT_FOLDER_NOT_FOUND) || text === PROMPT_TOO_LARGE ? text : undefined;
}

/**
 * The launcher's prompt editor: its open flag, the prompt being edited, and
 * the three operations (open for a new prompt, open for editing once the
 * file is read, save). The dialog closes itself after a save.
 *
 * An edited prompt is read from its file, body untrimmed, and saved with the
 * hash of the version read: the backend refuses to overwrite a file that
 * changed since, and the edit stays in the open dialog.
 */
export function usePromptEditor() {
  const track = useTrackEvent();
  // Creating and updating do not touch the list's cached pages.
  const { createPromptMutation, updatePromptMutation } = usePromptMutations("");
  const { mutateAsync: createFile } = createPromptMutation;
  const { mutateAsync: updateFile } = updatePromptMutation;
  const [isOpen, setOpen] = useState(false);
  const [prompt, setPrompt] = useState<PromptItem | null>(null);
  const [loadedHash, setLoadedHash] = useState<string | undefined>(undefined);

  const openForNew = useCallback(
    (source: EditorSource) => {
      track("Editor Opened", { mode: "create", source });
      setPrompt(newPrompt());
      setLoadedHash(undefined);
      setOpen(true);
    },
    [track],
  );

  const openForEdit = useCallback(
    async (source: EditorSource, item: PromptItem | undefined) => {
      if (item === undefined) return;
      track("Editor Opened", { mode: "edit", source });
      try {
        const file = await getPromptFile(item.id);
        setPrompt({ ...item, title: file.title, body: file.body, isFavorite: file.isFavorite });
        setLoadedHash(file.contentHash);
        setOpen(true);
      } catch (error) {
        console.error("Failed to load prompt content:", error);
        toast.error("Failed to load prompt content");
      }
    },
    [track],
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
          await updateFile({ filePath: edited.id, content, loadedHash });
          toast.success("Prompt updated successfully");
        }
      } catch (error) {
        console.error("Failed to save prompt:", error);
        toast.error(isNew ? "Failed to create prompt" : "Failed to update prompt", {
          description: saveFailureDetail(error),
        });
        throw error;
      }
      track("Prompt Saved", { is_new: isNew, title_length: title.length, body_length: body.length });
    },
    [prompt, loadedHash, createFile, updateFile, track],
  );

  return { isOpen, setOpen, prompt, openForNew, openForEdit, save };
}

export type PromptEditorState = ReturnType<typeof usePromptEditor>;
