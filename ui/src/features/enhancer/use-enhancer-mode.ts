import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { setEnhancerMode } from "./api";
import type { EnhancerStyle } from "./records";
import { enhancerKeys, enhancerMutationKeys } from "./keys";
import { enhancerModeQuery } from "./queries";

/** The enhancer style; a change shows at once and is put back by a refetch when storing fails. */
export function useEnhancerMode() {
  const queryClient = useQueryClient();
  const { data, isLoading } = useQuery(enhancerModeQuery);

  const { mutate } = useMutation({
    mutationKey: enhancerMutationKeys.setStyle,
    mutationFn: setEnhancerMode,
    onError: () => queryClient.invalidateQueries({ queryKey: enhancerKeys.style }),
  });

  const setMode = (style: EnhancerStyle) => {
    queryClient.setQueryData(enhancerKeys.style, style);
    mutate(style);
  };

  return { mode: data ?? "clarity", setMode, isLoading };
}
