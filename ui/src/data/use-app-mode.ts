import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { setAppMode } from "@/commands/commands";
import { mutationKeys, queryKeys } from "./keys";
import { appModeQuery } from "./queries";

/** The launcher mode; it changes on screen only once the backend's value is read back. */
export function useAppMode() {
  const queryClient = useQueryClient();
  const { data, isLoading } = useQuery(appModeQuery);
  const mode = data ?? "search";

  const { mutate } = useMutation({
    mutationKey: mutationKeys.setAppMode,
    mutationFn: setAppMode,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: queryKeys.appMode }),
  });

  const setMode = (next: string) => mutate(next);
  const toggleMode = () => setMode(mode === "search" ? "enhancer" : "search");

  return { mode, setMode, toggleMode, isLoading };
}
