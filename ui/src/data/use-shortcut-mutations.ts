import { useMutation, useQueryClient } from "@tanstack/react-query";
import { setGlobalShortcut, setShortcutRecordingState } from "@/commands/commands";
import { mutationKeys, queryKeys } from "./keys";

export function useShortcutMutations() {
  const queryClient = useQueryClient();

  const setGlobalShortcutMutation = useMutation({
    mutationKey: mutationKeys.setGlobalShortcut,
    mutationFn: setGlobalShortcut,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.promptState }),
  });

  const setShortcutRecordingStateMutation = useMutation({
    mutationKey: mutationKeys.setShortcutRecordingState,
    mutationFn: setShortcutRecordingState,
  });

  return { setGlobalShortcutMutation, setShortcutRecordingStateMutation };
}
