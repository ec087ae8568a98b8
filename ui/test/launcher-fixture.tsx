// The launcher view over a fake shell with a small vault: search with the
// backend's marks, bodies, the clipboard and the window calls recorded.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { StrictMode } from "react";
import { createQueryClient } from "@/app/query-client";
import type { BackendFileMetadata } from "@/features/vault/records";
import { LauncherView } from "@/screens/launcher";
import { TooltipProvider } from "@/kit/tooltip";
import { type FakeShell, installFakeShell } from "./fake-shell";

/** Marks every occurrence of the query's words, as the full-text search does. */
function markWords(text: string, query: string): string {
  const words = query.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return text;
  const pattern = new RegExp(words.map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|"), "gi");
  return text.replace(pattern, (hit) => `<mark>${hit}</mark>`);
}

export interface LauncherVault {
  files: BackendFileMetadata[];
  bodies: Map<string, string>;
}

/** Serves search (titles or previews holding every word, marked), bodies and the prompt commands. */
export function serveVault(shell: FakeShell, files: BackendFileMetadata[]): LauncherVault {
  const vault: LauncherVault = { files, bodies: new Map(files.map((file) => [file.file_path, `Full body of ${file.file_path}`])) };
  shell
    .handle("search_prompts", (args) => {
      const query = String(args.query);
      const words = query.toLowerCase().trim().split(/\s+/).filter(Boolean);
      const matches = vault.files.filter((file) =>
        words.every((word) => `${file.title} ${file.body_preview}`.toLowerCase().includes(word)),
      );
      const offset = Number(args.offset);
      const page = matches.slice(offset, offset + Number(args.limit)).map((file) => ({
        ...file,
        title: markWords(file.title, query),
        body_preview: markWords(file.body_preview, query),
      }));
      return { results: page, total: matches.length };
    })
    .handle("get_full_prompt_body", (args) => {
      const body = vault.bodies.get(String(args.filePath));
      if (body === undefined) throw "File not found";
      return body;
    })
    .handle("delete_vault_file", (args) => {
      vault.files = vault.files.filter((file) => file.file_path !== args.filePath);
      return null;
    })
    .handle("toggle_favorite_vault", (args) => {
      vault.files = vault.files.map((file) =>
        file.file_path === args.filePath ? { ...file, is_favorite: !file.is_favorite } : file,
      );
      return null;
    });
  return vault;
}

export function launcherShell(): FakeShell {
  window.localStorage.setItem("quillbeacon.onboarding.completed", "true");
  return installFakeShell("main")
    .handle("get_app_mode", () => "search")
    .handle("set_app_mode", () => null)
    .handle("get_vault_state", () => ({ path: "/home/u/vault", file_count: 0, indexed: true }))
    .handle("detect_migration_status", () => "NotNeeded")
    .handle("increment_usage_vault", () => null)
    .handle("track_event", () => null)
    .handle("restore_previous_app", () => null)
    .handle("hold_quit", () => null)
    .handle("plugin:window|inner_size", () => ({ width: 720, height: 680 }))
    .handle("plugin:window|scale_factor", () => 1);
}

export function renderLauncher() {
  const queryClient = createQueryClient();
  return {
    queryClient,
    ...render(
      <StrictMode>
        <QueryClientProvider client={queryClient}>
          <TooltipProvider>
            <LauncherView />
          </TooltipProvider>
        </QueryClientProvider>
      </StrictMode>,
    ),
  };
}

/** The names of the events reported through track_event, in order. */
export const trackedEvents = (shell: FakeShell) => shell.callsOf("track_event");

/** When each call of `cmd` arrived, on the test's (possibly fake) clock. */
export function callTimes(shell: FakeShell, cmd: string): number[] {
  const times: number[] = [];
  shell.around(cmd, (args, previous) => {
    times.push(Date.now());
    return previous(args);
  });
  return times;
}
