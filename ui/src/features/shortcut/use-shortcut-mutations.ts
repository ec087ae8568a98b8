import { useMutation, useQueryClient } from "@tanstack/react-query";
import { setGlobalShortcut, setShortcutRecordingState } from "./api";
import { shortcutKeys, shortcutMutationKeys } from "./keys";

export function useShortcutMutations() {
  const queryClient = useQueryClient();

  const setGlobalShortcutMutation = useMutation({
    mutationKey: shortcutMutationKeys.setGlobalShortcut,
    mutationFn: setGlobalShortcut,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: shortcutKeys.promptState }),
  });

  const setShortcutRecordingStateMutation = useMutation({
    mutationKey: shortcutMutationKeys.setShortcutRecordingState,
    mutationFn: setShortcutRecordingState,
  });

  return { setGlobalShortcutMutation, setShortcutRecordingStateMutation };
}
