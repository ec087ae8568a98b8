// Typing into the search palette of the real program: a vault of prompt
// files made from the shared prompt texts, words typed with real key presses
// (xdotool) at 10 keys a second, and for every key press the time from its
// key event to the first animation frame after the result list shows that
// query's rows (or a newer query's), measured in the page. The reference,
// measured in the same run, is the bare search command's round trip from the
// page for the same queries. A list that shows an older query's rows after a
// newer one's counts as stale.
//
//   node bench/palette_bench.mjs --program BUILD/src/quillbeacon [--files 10000] [--words 12]
//   node bench/palette_bench.mjs --quick ...   # 500 files, 3 words: what CI runs
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  argument,
  bypassFirstStart,
  findXWindow,
  invokeInPage,
  makeHome,
  promptText,
  requireTools,
  sleep,
  startSession,
  writeVault,
} from "../tests/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const program = argument("--program");
const fileCount = quick ? 500 : Number(process.argv.includes("--files") ? argument("--files") : 10000);
const wordCount = quick ? 3 : Number(process.argv.includes("--words") ? argument("--words") : 12);
const KEY_DELAY_MS = 100;
const corpus = process.env.QB_SHARED_DATA ?? join(here, "../../shared/data");
const csvFile = join(corpus, "prompts-cc0.csv");

if (!existsSync(csvFile)) {
  console.log(`skipped: no prompt texts at ${csvFile}`);
  process.exit(0);
}
const webdriver = await requireTools(["xdotool"]);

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

const [, ...records] = csvRows(readFileSync(csvFile, "utf8"));
const prompts = records.filter((record) => record[0] && record[1]).map(([act, prompt]) => ({ title: act, body: prompt }));

// The vault: the texts repeated, each copy with a number, in 20 folders.
const files = {};
for (let n = 0; n < fileCount; n++) {
  const { title, body } = prompts[n % prompts.length];
  const copy = Math.floor(n / prompts.length);
  files[`folder-${n % 20}/prompt-${n}.md`] = promptText(copy ? `${title} ${copy}` : title, body);
}

// Typed words: frequent words of the titles and bodies, long enough to narrow the list.
const counts = new Map();
for (const { title, body } of prompts)
  for (const word of `${title} ${body}`.toLowerCase().match(/\b[a-z]{5,9}\b/g) ?? [])
    counts.set(word, (counts.get(word) ?? 0) + 1);
const ranked = [...counts].sort((a, b) => b[1] - a[1]).map(([word]) => word);
const words = Array.from({ length: wordCount }, (_, i) => ranked[(i * 7) % Math.min(ranked.length, 200)]);

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, files);
const started = Date.now();
const { driver, env } = await startSession(webdriver, program, homeEnv);
const x = (...args) => spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 60000 }).stdout.trim();

async function waitFor(what, test, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await test().catch(() => false))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
};
const summary = (values) => ({
  n: values.length,
  p50_ms: +percentile(values, 50).toFixed(1),
  p95_ms: +percentile(values, 95).toFixed(1),
  max_ms: +Math.max(...values).toFixed(1),
});

// The page-side probe: every key press of the query field with the query it
// leads to, and every frame in which the list shows another query's rows.
const PROBE = `
  const probe = (window.__paletteProbe = { keys: [], shown: [] });
  const field = () => document.querySelector("[cmdk-input]");
  const palette = () => document.querySelector("[data-rows-query]");
  let pendingKey = null;
  // The page's clock when the key event reaches it (WebKitGTK's event time
  // stamps come from the X server's clock and do not line up with frames).
  document.addEventListener("keydown", () => { pendingKey = performance.now(); }, true);
  document.addEventListener("input", () => {
    if (pendingKey !== null) probe.keys.push({ at: pendingKey, query: field().value });
    pendingKey = null;
  }, true);
  let last = palette()?.dataset.rowsQuery;
  new MutationObserver(() => {
    const query = palette()?.dataset.rowsQuery;
    if (query === undefined || query === last) return;
    last = query;
    requestAnimationFrame(() => probe.shown.push({ at: performance.now(), query }));
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-rows-query"] });
`;

try {
  await bypassFirstStart(driver);
  // Indexing a large vault outlasts the driver's usual script time.
  await driver.manage().setTimeouts({ script: 600000 });
  // What choosing the folder in the settings does.
  await invokeInPage(driver, "set_vault_directory", { path: vault });
  await invokeInPage(driver, "rescan_vault");
  await waitFor(
    "the vault to be indexed",
    () =>
      driver.executeAsyncScript(`const done = arguments[0];
        window.__QUILLBEACON__.invoke("get_vault_state", {}).then((s) => done(s.indexed && s.file_count === ${fileCount}), () => done(false));`),
    300000,
  );
  const indexedAfter = Date.now() - started;
  const main = findXWindow(env, "Quillbeacon");
  x("windowactivate", "--sync", main);
  await waitFor("the search field", () => driver.executeScript("return document.activeElement?.hasAttribute('cmdk-input')"), 30000);
  await driver.executeScript(PROBE);

  for (const word of words) {
    x("type", "--delay", String(KEY_DELAY_MS), word);
    await sleep(600);
    x("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    await sleep(600);
  }
  // Until the list shows the rows of the last query (the empty one).
  await waitFor(
    "the last query's rows",
    () => driver.executeScript("const { shown } = window.__paletteProbe; return shown.at(-1)?.query === ''"),
    120000,
  );
  const { keys, shown } = await driver.executeScript("return window.__paletteProbe");

  // A frame answers the latest key press, up to then, that led to its query;
  // each key's latency runs until the first frame answering it or a later
  // press. Stale: a frame answering an earlier press than one shown before.
  const answers = shown.map((frame) => keys.findLastIndex((press) => press.query === frame.query && press.at <= frame.at));
  const latencies = [];
  keys.forEach((press, index) => {
    const frame = shown.findIndex((entry, at) => entry.at >= press.at && answers[at] >= index);
    if (frame !== -1) latencies.push(shown[frame].at - press.at);
  });
  let stale = 0;
  answers.reduce((newest, answer, at) => {
    if (answer < newest) {
      stale++;
      console.log(`stale: frame ${at} shows "${shown[at].query}" (key ${answer}) after key ${newest}`);
    }
    return Math.max(newest, answer);
  }, -1);

  // The reference: the same queries sent bare, one after another, from the page.
  const queries = [...new Set(keys.map((press) => press.query).filter(Boolean))];
  const bare = await driver.executeAsyncScript(
    `const [queries, done] = arguments;
     (async () => {
       const times = [];
       for (const query of queries) {
         const start = performance.now();
         await window.__QUILLBEACON__.invoke("search_prompts", { query, limit: 20, offset: 0 });
         times.push(performance.now() - start);
       }
       done(times);
     })();`,
    queries,
  );

  const figures = {
    files: fileCount,
    indexed_after_ms: indexedAfter,
    key_presses: keys.length,
    answered: latencies.length,
    key_to_rows_painted: summary(latencies),
    bare_search_round_trip: summary(bare),
    stale_frames: stale,
  };
  console.log(JSON.stringify(figures, null, 2));
  const ok = stale === 0 && latencies.length === keys.length;
  if (!ok) console.log("not ok: stale rows were shown or a key press was never answered");
  process.exitCode = ok ? 0 : 1;
} finally {
  await driver.quit().catch(() => {});
}
// The display, window manager and driver end with the process.
process.exit();
