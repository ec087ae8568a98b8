import { useEffect, useRef } from "react";
import { type AppMode, useAppMode } from "@/features/app-mode";

type Track = (eventName: string, properties: Record<string, unknown>) => void;

/**
 * The launcher's mode: any stored text but "enhancer" shows search. Each
 * entry into enhancer mode is reported; the first read counts as a change
 * from search.
 */
export function useLauncherMode(track: Track) {
  const { mode: storedMode, setMode, toggleMode, isLoading } = useAppMode();
  const mode: AppMode = storedMode === "enhancer" ? "enhancer" : "search";

  const reportedMode = useRef<string>("search");
  useEffect(() => {
    if (storedMode === "enhancer" && reportedMode.current !== "enhancer") {
      track("Enhancer Mode Entered", { previous_mode: reportedMode.current });
    }
    reportedMode.current = storedMode;
  }, [storedMode, track]);

  return { mode, modeRead: !isLoading, setMode, toggleMode };
}
