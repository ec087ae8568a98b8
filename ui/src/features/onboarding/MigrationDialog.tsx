import { useQuery } from "@tanstack/react-query";
import { InfoIcon } from "lucide-react";
import { useState } from "react";
import { type MigrationRun, legacyPromptCountQuery, useMigrationRun } from "@/features/migration";
import { AlertDialogFrame } from "@/kit/alert-dialog-frame";
import { Button } from "@/kit/button";
import { Input } from "@/kit/text-fields";
import { reloadPage } from "@/lib/reload";
import { chooseFolder } from "@/shell/folder-picker";
import { countLine, folderErrorLine, successLine } from "./migration-text";

export const DEFAULT_VAULT_FOLDER = "~/Documents/Quillbeacon";

export interface MigrationDialogProps {
  open: boolean;
  /** Called with false when the dialog closes itself. */
  onOpenChange: (open: boolean) => void;
}

const TITLES: Record<MigrationRun["state"], string> = {
  idle: "One-Time Migration Required",
  pending: "Migrating prompts, please wait...",
  success: "Migration Complete!",
  error: "Migration Failed",
};

const FEATURES = [
  "• Prompts are saved as markdown files in the selected folder",
  "• You can edit your prompt files in any text editor",
  "• Changes in the files synced to Quillbeacon and vice versa",
  "• No need for manual import/export",
];

const INFO_BOX = (
  <div className="flex items-start gap-2 rounded-md border border-blue-500/20 bg-blue-500/10 p-3 text-blue-200">
    <InfoIcon className="mt-0.5 h-4 w-4 shrink-0 text-blue-400" />
    <span>
      Quillbeacon now stores your prompts as <strong>markdown files</strong>, giving you{" "}
      <strong>full control over your data</strong>.
    </span>
  </div>
);

function FolderChoice({ folder, onBrowse, count }: { folder: string; onBrowse: () => void; count?: number }) {
  return (
    <div className="space-y-4">
      <ul className="space-y-1 text-sm text-muted-foreground">
        {FEATURES.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <div className="space-y-2">
        <label htmlFor="migration-folder" className="text-sm font-medium">
          Select where to store your prompts:
        </label>
        <div className="flex gap-2">
          <Input id="migration-folder" value={folder} readOnly />
          <Button variant="outline" onClick={onBrowse}>
            Browse
          </Button>
        </div>
      </div>
      <p className="w-fit rounded-full bg-green-400/10 px-3 py-1 text-sm text-green-400">{countLine(count)}</p>
    </div>
  );
}

/**
 * The one-time move of the older prompts into a vault folder. It cannot be
 * dismissed: only "Refresh App" closes it, reloading the page.
 */
export function MigrationDialog({ open, onOpenChange }: MigrationDialogProps) {
  const [folder, setFolder] = useState(DEFAULT_VAULT_FOLDER);
  const { data: count } = useQuery({ ...legacyPromptCountQuery, enabled: open });
  const { run, start, rollBack, tryAgain, isRollingBack } = useMigrationRun();

  const browse = async () => {
    try {
      const chosen = await chooseFolder();
      if (chosen !== null) setFolder(chosen);
    } catch (error) {
      console.error("Failed to choose a folder:", error);
    }
  };

  const refresh = () => {
    onOpenChange(false);
    reloadPage();
  };

  return (
    <AlertDialogFrame
      open={open}
      className="max-w-xl"
      onEscapeKeyDown={(event) => event.preventDefault()}
      title={TITLES[run.state]}
      description={INFO_BOX}
      actions={
        <>
          {run.state === "idle" && <Button onClick={() => void start(folder)}>Start Migration</Button>}
          {run.state === "pending" && <Button disabled>Migrating...</Button>}
          {/* Its only way on: Enter takes it at once. */}
          {run.state === "success" && (
            <Button autoFocus onClick={refresh}>
              Refresh App
            </Button>
          )}
          {run.state === "error" && (
            <>
              <Button variant="outline" disabled={isRollingBack} onClick={() => void rollBack(folder)}>
                {isRollingBack ? "Rolling back..." : "Rollback"}
              </Button>
              <Button disabled={isRollingBack} onClick={() => void tryAgain(folder)}>
                Try Again
              </Button>
            </>
          )}
        </>
      }
    >
      {run.state === "idle" && <FolderChoice folder={folder} onBrowse={() => void browse()} count={count} />}
      {run.state === "pending" && <p className="text-sm text-muted-foreground">Migrating prompts, please wait...</p>}
      {run.state === "success" && (
        <div className="space-y-2">
          <p className="text-sm">{successLine(run.result.successCount, run.result.failedCount)}</p>
          {run.folderError !== null && <p className="text-sm text-red-400">{folderErrorLine(folder, run.folderError)}</p>}
        </div>
      )}
      {run.state === "error" && (
        <div className="space-y-2">
          <p className="text-lg font-semibold text-red-500">Migration Failed</p>
          <p className="text-sm text-muted-foreground">{run.message}</p>
        </div>
      )}
    </AlertDialogFrame>
  );
}
