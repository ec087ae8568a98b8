import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { setEnhancerMode } from "@/commands/commands";
import type { EnhancerStyle } from "@/commands/records";
import { mutationKeys, queryKeys } from "./keys";
import { enhancerModeQuery } from "./queries";

/** The enhancer style; a change shows at once and is put back by a refetch when storing fails. */
export function useEnhancerMode() {
  const queryClient = useQueryClient();
  const { data, isLoading } = useQuery(enhancerModeQuery);

  const { mutate } = useMutation({
    mutationKey: mutationKeys.setEnhancerMode,
    mutationFn: setEnhancerMode,
    onError: () => queryClient.invalidateQueries({ queryKey: queryKeys.enhancerMode }),
  });

  const setMode = (style: EnhancerStyle) => {
    queryClient.setQueryData(queryKeys.enhancerMode, style);
    mutate(style);
  };

  return { mode: data ?? "clarity", setMode, isLoading };
}
