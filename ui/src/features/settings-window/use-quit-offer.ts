import { useQuery } from "@tanstack/react-query";
import { useCallback } from "react";
import { quitApp } from "@/features/quit";
import { isInShell } from "@/shell/bridge";
import { isTrayShown } from "@/shell/tray";

/**
 * Whether the settings window offers its own "Quit Quillbeacon": where the
 * desktop shows no tray icon, the tray menu's quit cannot be reached. Asked
 * once per opening (each opening is a new page); when the shell cannot tell,
 * the quit is offered.
 */
export function useQuitOffer(): { offered: boolean; quit: () => void } {
  const inShell = isInShell();
  const trayShown = useQuery({
    queryKey: ["trayShown"],
    queryFn: isTrayShown,
    enabled: inShell,
    staleTime: Number.POSITIVE_INFINITY,
    retry: false,
  });
  const quit = useCallback(() => {
    quitApp().catch((error: unknown) => console.error("Failed to quit:", error));
  }, []);
  return { offered: inShell && !trayShown.isPending && trayShown.data !== true, quit };
}
