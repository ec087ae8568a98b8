import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { migrationStatusQuery } from "@/features/migration";
import { markOnboardingSeen, readOnboardingStatus } from "@/features/onboarding";

type Track = (eventName: string, properties: Record<string, unknown>) => void;

export interface FirstStartOptions {
  welcomeOpen: boolean;
  setWelcomeOpen: (open: boolean) => void;
  setMigrationOpen: (open: boolean) => void;
  /** Runs as the migration dialog opens: the text field gives up the focus. */
  onMigrationShown: () => void;
  track: Track;
  /** The prompts shown when the welcome completes, for its report. */
  promptCount: () => number;
}

/**
 * Opens the migration dialog once when the older prompt database still needs
 * moving, and the welcome once while it is unseen; returns the welcome's
 * completion.
 */
export function useFirstStartDialogs({
  welcomeOpen,
  setWelcomeOpen,
  setMigrationOpen,
  onMigrationShown,
  track,
  promptCount,
}: FirstStartOptions): () => void {
  const migrationStatus = useQuery(migrationStatusQuery);
  const migrationHandled = useRef(false);
  useEffect(() => {
    if (migrationHandled.current) return;
    if (migrationStatus.data === "Required") {
      migrationHandled.current = true;
      onMigrationShown();
      setMigrationOpen(true);
    } else if (migrationStatus.isError) {
      migrationHandled.current = true;
      console.error("Failed to detect migration status:", migrationStatus.error);
    }
  }, [migrationStatus.data, migrationStatus.isError, migrationStatus.error, onMigrationShown, setMigrationOpen]);

  const welcomeRead = useRef(false);
  useEffect(() => {
    if (welcomeRead.current) return;
    welcomeRead.current = true;
    if (readOnboardingStatus() === "unseen") setWelcomeOpen(true);
  }, [setWelcomeOpen]);

  return () => {
    if (!welcomeOpen) return;
    setWelcomeOpen(false);
    markOnboardingSeen();
    track("Onboarding Completed", { action: "completed", prompt_count: promptCount() });
  };
}
