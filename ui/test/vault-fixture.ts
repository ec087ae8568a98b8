// A small in-memory vault behind the fake shell's search command.
import type { BackendFileMetadata } from "@/features/vault/records";
import type { FakeShell } from "./fake-shell";

export function fileRow(filePath: string, overrides: Partial<BackendFileMetadata> = {}): BackendFileMetadata {
  return {
    file_path: filePath,
    title: filePath.replace(/\.md$/, ""),
    body_preview: `Body of ${filePath}`,
    file_hash: "0".repeat(64),
    created_at: 1_700_000_000,
    modified_at: 1_700_000_100,
    last_used_at: null,
    is_favorite: false,
    usage_count: 0,
    rank: null,
    ...overrides,
  };
}

export function rows(count: number, prefix = "prompt"): BackendFileMetadata[] {
  return Array.from({ length: count }, (_, index) => fileRow(`${prefix}-${String(index).padStart(2, "0")}.md`));
}

/** Serves `search_prompts` from `files`: titles containing the query, paged. */
export function serveSearch(shell: FakeShell, files: BackendFileMetadata[]): FakeShell {
  return shell.handle("search_prompts", (args) => {
    const query = String(args.query).toLowerCase();
    const offset = Number(args.offset);
    const matches = files.filter((file) => file.title.toLowerCase().includes(query));
    return { results: matches.slice(offset, offset + Number(args.limit)), total: matches.length };
  });
}
