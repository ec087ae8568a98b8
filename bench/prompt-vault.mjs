// A vault of prompt files made from the shared prompt texts
// (../shared/data/prompts-cc0.csv: title from `act`, body from `prompt`), and
// the real program pointed at it until every file is indexed: what the
// benchmarks that drive the program share.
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

/** What choosing the folder in the settings does, then until all `fileCount` files are indexed. */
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
}

/**
 * Sends `search_prompts` (page of 20 and total) for each query, one after
 * another, from the page, each timed there around the bridge call; gives
 * [{ query, ms, total }]. Any rejection fails the run: nothing else searches
 * meanwhile, so none may be superseded.
 */
export async function timedSearches(driver, queries) {
  const searches = JSON.parse(
    await driver.executeAsyncScript(
      `const [queries, done] = arguments;
       (async () => {
         const searches = [];
         for (const query of queries) {
           const start = performance.now();
           try {
             const page = await window.__QUILLBEACON__.invoke("search_prompts", { query, limit: 20, offset: 0 });
             searches.push({ query, ms: performance.now() - start, total: page.total });
           } catch (error) {
             searches.push({ query, error: String(error?.message ?? error) });
           }
         }
         done(JSON.stringify(searches));
       })();`,
      queries,
    ),
  );
  const failed = searches.find((search) => "error" in search);
  if (failed) throw new Error(`search_prompts rejected "${failed.query}": ${failed.error}`);
  return searches;
}
