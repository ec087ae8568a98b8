import { queryOptions } from "@tanstack/react-query";
import { LOCAL_STATE } from "@/lib/freshness";
import { getPromptState } from "./api";
import { shortcutKeys } from "./keys";

export const promptStateQuery = queryOptions({
  queryKey: shortcutKeys.promptState,
  queryFn: getPromptState,
  ...LOCAL_STATE,
});
