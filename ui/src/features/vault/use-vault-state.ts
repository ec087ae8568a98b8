import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { listen, loggedRegistration } from "@/shell/events";
import { useShellListeners } from "@/shell/use-shell-listeners";
import { vaultKeys } from "./keys";
import { vaultStateQuery } from "./queries";

/** The vault state, kept current by the vault service's events while mounted. */
export function useVaultState() {
  const queryClient = useQueryClient();

  useShellListeners(
    () => [
      loggedRegistration(
        listen("vault://updated", () => void queryClient.invalidateQueries({ queryKey: vaultKeys.state })),
        "Failed to listen for vault updates:",
      ),
      loggedRegistration(
        listen<string>("vault://error", ({ payload }) => {
          // Several views of one window listen; the id shows one toast per text.
          toast.error("Vault Error", { id: `vault-error:${payload}`, description: payload });
        }),
        "Failed to listen for vault errors:",
      ),
    ],
    [queryClient],
  );

  return useQuery(vaultStateQuery);
}
