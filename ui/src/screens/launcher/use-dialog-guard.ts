import { useCallback, useMemo, useRef, useState } from "react";

export interface GuardFlags {
  settings: boolean;
  welcome: boolean;
  migration: boolean;
}

const CLOSED: GuardFlags = { settings: false, welcome: false, migration: false };

/**
 * The three states in which losing the focus keeps the launcher shown. The
 * flags are also kept outside React's render cycle, so a focus loss that
 * arrives right after a setter already sees the change.
 */
export function useDialogGuard() {
  const [flags, setFlags] = useState(CLOSED);
  const current = useRef(CLOSED);

  const setFlag = useCallback((name: keyof GuardFlags, open: boolean) => {
    if (current.current[name] === open) return;
    current.current = { ...current.current, [name]: open };
    setFlags(current.current);
  }, []);

  const operations = useMemo(
    () => ({
      setSettingsOpen: (open: boolean) => setFlag("settings", open),
      setWelcomeOpen: (open: boolean) => setFlag("welcome", open),
      setMigrationOpen: (open: boolean) => setFlag("migration", open),
      isDialogOpen: () => Object.values(current.current).some(Boolean),
    }),
    [setFlag],
  );
  return { ...flags, ...operations };
}
