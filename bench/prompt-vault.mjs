// A vault of prompt files made from the shared prompt texts
// (../shared/data/prompts-cc0.csv: title from `act`, body from `prompt`), and
// the real program pointed at it until every file is indexed: what the
// benchmarks that drive the program share.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { invokeInPage, promptText, waitFor } from "../tests/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const corpus = process.env.QB_SHARED_DATA ?? join(here, "../../shared/data");

/** The prompt texts' file; QB_SHARED_DATA names another folder for it. */
export const promptTextsFile = join(corpus, "prompts-cc0.csv");

/** The rows of an RFC 4180 text: quoted fields may hold commas, quotes ("") and line ends. */
function csvRows(text) {
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') (field += '"'), i++;
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") row.push(field), (field = "");
    else if (c === "\n") row.push(field.replace(/\r$/, "")), rows.push(row), (row = []), (field = "");
    else field += c;
  }
  if (field !== "" || row.length > 0) rows.push([...row, field]);
  return rows;
}

/**
 * The prompt texts as { title, body }, or null when the file is not there
 * (the caller prints a line and exits 0: the texts are not part of the project).
 */
export function readPrompts() {
  if (!existsSync(promptTextsFile)) return null;
  const [, ...records] = csvRows(readFileSync(promptTextsFile, "utf8"));
  return records.filter((record) => record[0] && record[1]).map(([act, prompt]) => ({ title: act, body: prompt }));
}

/** `fileCount` prompt files (path -> text): the texts repeated, each copy with a number, in 20 folders. */
export function vaultFiles(prompts, fileCount) {
  const files = {};
  for (let n = 0; n < fileCount; n++) {
    const { title, body } = prompts[n % prompts.length];
    const copy = Math.floor(n / prompts.length);
    files[`folder-${n % 20}/prompt-${n}.md`] = promptText(copy ? `${title} ${copy}` : title, body);
  }
  return files;
}

/**
 * What choosing the folder in the settings does, then until all `fileCount`
 * files are indexed and the short prefixes' pages are built for them: the
 * vault as a user meets it after its first minute, not while the builder
 * that follows every index still runs.
 */
export async function indexVault(driver, vault, fileCount) {
  // Indexing a large vault outlasts the driver's usual script time.
  await driver.manage().setTimeouts({ script: 600000 });
  await invokeInPage(driver, "set_vault_directory", { path: vault });
  await invokeInPage(driver, "rescan_vault");
  await waitFor(
    "the vault to be indexed",
    async () => {
      const state = await invokeInPage(driver, "get_vault_state");
      return state.ok && state.value.indexed && state.value.file_count === fileCount;
    },
    300000,
  );
  await waitFor("the short prefixes' pages to be built", () => prefixPagesCurrent(vault), 600000, { intervalMs: 500 });
}

// Whether the cache's pages are of its current content, read from the file
// beside the program (read-only; the cache is in WAL mode). A cache with no
// pages at all, an earlier build's, has none to wait for.
function prefixPagesCurrent(vault) {
  const read = spawnSync(
    "python3",
    [
      "-c",
      "import sqlite3, sys\n" +
        "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n" +
        "kept = db.execute(\"SELECT COUNT(*) FROM sqlite_schema WHERE name = 'full_text_state'\").fetchone()[0]\n" +
        "print(db.execute('SELECT version = pages_version FROM full_text_state').fetchone()[0] if kept else 1)",
      join(vault, ".quillbeacon", "cache.db"),
    ],
    { encoding: "utf8", timeout: 60000 },
  );
  return read.status === 0 && read.stdout.trim() === "1";
}

// The backend's reply to a search that a newer one replaced, as the page
// knows it (the page's texts are TypeScript; this reads the one line).
const SEARCH_SUPERSEDED = (() => {
  const texts = readFileSync(join(here, "../ui/src/shell/backend-texts.ts"), "utf8");
  const text = texts.match(/export const SEARCH_SUPERSEDED = "([^"]+)"/)?.[1];
  if (!text) throw new Error("ui/src/shell/backend-texts.ts names no SEARCH_SUPERSEDED");
  return text;
})();

/**
 * Sends `search_prompts` (page of 20 and total) for each query, one after
 * another, from the page, each timed there around the bridge call; gives
 * [{ query, ms, total, superseded }]. The page's own list may search
 * meanwhile (after a refresh of the vault, say), and a newer search replaces
 * an older one: a superseded answer is sent again, and `superseded` counts
 * those. Any other rejection fails the run.
 */
export async function timedSearches(driver, queries) {
  const searches = JSON.parse(
    await driver.executeAsyncScript(
      `const [queries, supersededText, done] = arguments;
       (async () => {
         const searches = [];
         for (const query of queries) {
           for (let superseded = 0; ; superseded++) {
             const start = performance.now();
             try {
               const page = await window.__QUILLBEACON__.invoke("search_prompts", { query, limit: 20, offset: 0 });
               searches.push({ query, ms: performance.now() - start, total: page.total, superseded });
               break;
             } catch (error) {
               const text = String(error?.message ?? error);
               if (text.startsWith(supersededText)) continue;
               searches.push({ query, error: text });
               break;
             }
           }
         }
         done(JSON.stringify(searches));
       })();`,
      queries,
      SEARCH_SUPERSEDED,
    ),
  );
  const failed = searches.find((search) => "error" in search);
  if (failed) throw new Error(`search_prompts rejected "${failed.query}": ${failed.error}`);
  return searches;
}
