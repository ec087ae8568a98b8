import { AlertTriangleIcon, FolderXIcon, PlusIcon } from "lucide-react";
import { VAULT_FOLDER_NOT_FOUND } from "@/shell/backend-texts";

/** Shown for a non-blank query that finds nothing. */
export function NoMatchesCard() {
  return (
    <div className="mx-auto my-10 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-border-subtle bg-glass-4 px-6 py-8 text-center">
      <span className="rounded-full bg-glass-6 px-3 py-1 text-[10px] uppercase tracking-[0.3em] text-text-muted-7">
        No matches
      </span>
      <h2 className="text-base font-semibold">We couldn't find any prompts</h2>
      <p className="text-sm text-text-muted-6">
        Try refining your keywords or create a new prompt if it doesn't exist yet.
      </p>
    </div>
  );
}

/**
 * A search the backend could not answer (no vault, an unreadable cache): its
 * own words. A vault folder that is gone has a card of its own, shown for as
 * long as the backend fails the search so.
 */
export function SearchFailedCard({ message }: { message: string }) {
  if (message.startsWith(VAULT_FOLDER_NOT_FOUND))
    return <VaultMissingCard folder={message.slice(VAULT_FOLDER_NOT_FOUND.length)} />;
  return (
    <div
      role="alert"
      className="mx-auto my-10 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-border-subtle bg-glass-4 px-6 py-8 text-center"
    >
      <AlertTriangleIcon className="h-6 w-6 text-red-400" />
      <h2 className="text-base font-semibold">Search is not available</h2>
      <p className="text-sm text-text-muted-6">{message}</p>
    </div>
  );
}

function VaultMissingCard({ folder }: { folder: string }) {
  return (
    <div
      role="alert"
      className="mx-auto my-10 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-border-subtle bg-glass-4 px-6 py-8 text-center"
    >
      <FolderXIcon className="h-6 w-6 text-red-400" />
      <h2 className="text-base font-semibold">The vault folder is missing</h2>
      <p className="break-all font-mono text-xs text-text-muted-7">{folder}</p>
      <p className="text-sm text-text-muted-6">
        Nothing is listed while it is gone. Its prompts are listed again as soon as the folder is back.
      </p>
    </div>
  );
}

export const CREATE_SUGGESTION_ID = "create-prompt";

export function WelcomeCard() {
  return (
    <div className="mb-3 rounded-2xl border border-border-subtle bg-glass-4 px-5 py-4">
      <h2 className="text-base font-semibold">Welcome to Quillbeacon</h2>
      <p className="mt-1 text-sm text-text-muted-6">
        Your prompt library is empty. Create your first prompt or import existing markdown files to get started.
      </p>
    </div>
  );
}

export function CreateSuggestion() {
  return (
    <div className="flex w-full items-center gap-3">
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-glass-6">
        <PlusIcon className="h-4 w-4" />
      </span>
      <span className="flex flex-col text-left">
        <span className="text-sm font-semibold">Create your first prompt</span>
        <span className="text-xs text-text-muted-6">Create a new prompt from scratch.</span>
      </span>
    </div>
  );
}
