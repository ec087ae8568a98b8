import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { setAppMode } from "./api";
import { appModeKeys, appModeMutationKeys } from "./keys";
import { appModeQuery } from "./queries";

/** The launcher mode; it changes on screen only once the backend's value is read back. */
export function useAppMode() {
  const queryClient = useQueryClient();
  const { data, isLoading } = useQuery(appModeQuery);
  const mode = data ?? "search";

  const { mutate } = useMutation({
    mutationKey: appModeMutationKeys.setMode,
    mutationFn: setAppMode,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: appModeKeys.mode }),
  });

  const setMode = (next: string) => mutate(next);
  const toggleMode = () => setMode(mode === "search" ? "enhancer" : "search");

  return { mode, setMode, toggleMode, isLoading };
}
