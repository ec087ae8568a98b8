import { useCallback, useEffect, useState } from "react";
import { failureText } from "@/lib/failure-text";
import { isInShell } from "@/shell/bridge";

type AutostartModule = typeof import("@/shell/autostart");

let autostartModule: Promise<AutostartModule> | undefined;

function loadAutostart(): Promise<AutostartModule> {
  autostartModule ??= import("@/shell/autostart");
  return autostartModule;
}

// The failure's message, else its text form: an empty text stays empty.
const errorOf = (failure: unknown) => failureText(failure, String(failure));

export const AUTOSTART_UNSUPPORTED = "Autostart is only available in the desktop app.";

/** Launch-at-login state and its switch. */
export function useAutostart() {
  const isSupported = isInShell();
  const [enabled, setEnabled] = useState(false);
  const [isLoading, setIsLoading] = useState(isSupported);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isSupported) return;
    let current = true;
    setIsLoading(true);
    loadAutostart()
      .then((autostart) => autostart.isAutostartEnabled())
      .then(
        (state) => {
          if (!current) return;
          setEnabled(state);
          setError(null);
        },
        (failure: unknown) => {
          if (!current) return;
          console.error("Failed to load autostart state:", failure);
          setError(errorOf(failure));
        },
      )
      .finally(() => {
        if (current) setIsLoading(false);
      });
    return () => {
      current = false;
    };
  }, [isSupported]);

  const updateAutostart = useCallback(
    async (wanted: boolean): Promise<void> => {
      if (!isSupported) throw new Error(AUTOSTART_UNSUPPORTED);
      setIsLoading(true);
      try {
        const autostart = await loadAutostart();
        await (wanted ? autostart.enableAutostart() : autostart.disableAutostart());
        setEnabled(wanted);
        setError(null);
      } catch (failure) {
        console.error("Failed to update autostart:", failure);
        setError(errorOf(failure));
        throw failure;
      } finally {
        setIsLoading(false);
      }
    },
    [isSupported],
  );

  return { enabled, isSupported, isLoading, error, updateAutostart };
}
