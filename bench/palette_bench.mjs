// Typing into the search palette of the real program as a user meets it: a
// vault of prompt files made from the shared prompt texts, new words in every
// round typed with real key presses (xdotool) at 10 keys a second, and for
// every key press the time from its key event to the first animation frame
// after the result list shows that query's rows (or a newer query's),
// measured in the page, split by the query's length and by how the press was
// answered (its search's reply, the page's own query cache, a later key's
// rows). The page is loaded again before each round, so its query cache
// holds none of the round's queries. Two references, measured in the same
// run: the bare search command's round trip from the page for the same
// queries, and with `--floor`, the floor: a page of its own that draws the
// same rows and does nothing else (palette_floor), typed into with the same
// probe and words, word by word alternated with the program. A list that
// shows an older query's rows after a newer one's counts as stale. Each size
// of `--files` gets a vault, a program and figures of its own, beside the
// same floor.
//
//   node bench/palette_bench.mjs --program BUILD/bin/quillbeacon --floor BUILD/bench/palette_floor [--files 1000,10000,100000] [--words 12] [--rounds 3]
//   node bench/palette_bench.mjs --quick ...   # 500 files, 3 words, 1 round: what CI runs
//   node bench/palette_bench.mjs --compositing ...   # WebKit's default mode, not the tests' one
//   node bench/palette_bench.mjs --as-user ...   # the program with no WebKit variable, as a user starts it
//
// Standard output gets the figures as JSON, standard error a table of them.
import { spawnSync } from "node:child_process";
import {
  argument,
  desktop,
  findXWindow,
  makeHome,
  openSession,
  requireTools,
  sleep,
  waitFor,
  writeVault,
} from "../tests/e2e/harness.mjs";
import { loadAverage, summary } from "./figures.mjs";
import { QUERY_LENGTHS, analyse, lengthClass, pooled, programOverFloor, roundWords } from "./palette-figures.mjs";
import { indexVault, promptTextsFile, readPrompts, timedSearches, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const option = (name, fallback) => (process.argv.includes(name) ? argument(name) : fallback);
const program = argument("--program");
const floorProgram = option("--floor", "");
const sizes = quick ? [500] : option("--files", "1000,10000,100000").split(",").map(Number);
const wordCount = quick ? 3 : Number(option("--words", 12));
const rounds = quick ? 1 : Number(option("--rounds", 3));
const KEY_DELAY_MS = 100;
// The tests' mode (no compositing) unless asked for WebKit's default
// (accelerated compositing, where users' machines have a GPU; software GL
// here) or for the program as a user starts it, with no WebKit variable: its
// own choice. The floor runs in the mode the program is measured in; as a
// user's, in the one the program chooses without a GPU.
const mode = process.argv.includes("--compositing") ? "default" : process.argv.includes("--as-user") ? "user" : "tests";
const programCompositing = { tests: "1", default: "0", user: undefined }[mode];
const floorCompositing = mode === "default" ? "0" : "1";

const prompts = readPrompts();
if (!prompts) {
  console.log(`skipped: no prompt texts at ${promptTextsFile}`);
  process.exit(0);
}
if (sizes.some((size) => !(size > 0))) throw new Error(`--files wants sizes such as 1000,10000,100000, not ${option("--files")}`);
const webdriver = await requireTools(["xdotool"]);
const words = roundWords(prompts, rounds, wordCount);

// The page-side probe: every key press of the query field with the query it
// leads to; the page's own marks (search sent, rows received, rows
// committed); and every frame in which the list shows another query's rows:
// when its frame began, when its style and layout were done (forced there,
// where the frame does them anyway) and when the first task after the frame
// ran, its paint done.
const PROBE = `
  const probe = (window.__paletteProbe = { keys: [], marks: [], shown: [] });
  const field = () => document.querySelector("[cmdk-input]");
  const palette = () => document.querySelector("[data-rows-query]");
  let pendingKey = null;
  // The page's clock when the key event reaches it (WebKitGTK's event time
  // stamps come from the X server's clock and do not line up with frames).
  document.addEventListener("keydown", () => { pendingKey = performance.now(); }, true);
  document.addEventListener("input", () => {
    if (pendingKey !== null) {
      const now = performance.now();
      probe.keys.push({ at: pendingKey, input: now, query: field().value });
      // The list already shows this query's rows (a word cleared before any
      // of its rows came): nothing is drawn again, the press is answered.
      if (field().value === last) probe.shown.push({ query: last, changed: now, at: now, laidOut: now, painted: now });
    }
    pendingKey = null;
  }, true);
  new PerformanceObserver((list) => {
    for (const mark of list.getEntries())
      if (mark.name.startsWith("palette:")) probe.marks.push({ name: mark.name.slice(8), at: mark.startTime, query: mark.detail });
  }).observe({ type: "mark" });
  const afterFrame = new MessageChannel();
  const painting = [];
  afterFrame.port1.onmessage = () => { painting.shift().painted = performance.now(); };
  let last = palette()?.dataset.rowsQuery;
  new MutationObserver(() => {
    const query = palette()?.dataset.rowsQuery;
    if (query === undefined || query === last) return;
    last = query;
    const entry = { query, changed: performance.now() };
    requestAnimationFrame(() => {
      entry.at = performance.now();
      void document.body.offsetHeight;
      entry.laidOut = performance.now();
      painting.push(entry);
      afterFrame.port2.postMessage(null);
      probe.shown.push(entry);
    });
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-rows-query"] });
`;

// Types one word into the focused page and clears the field, until the page
// has taken every key, the clear among them (each word's clear leaves the
// field empty once: `typed` words so far since the probe was emptied), and
// the list shows the empty query's rows after it: a busy page may still have
// keys queued.
async function typeWord(page, word, typed) {
  const x = desktop(env).x;
  x("type", "--delay", String(KEY_DELAY_MS), word);
  await sleep(600);
  x("key", "--clearmodifiers", "ctrl+a", "BackSpace");
  await sleep(600);
  await waitFor(
    "the cleared query's rows",
    () =>
      page.executeScript(
        `const { keys, shown } = window.__paletteProbe;
         return keys.filter((press) => press.query === "").length === arguments[0] &&
           shown.at(-1)?.query === "" && shown.at(-1).at >= keys.at(-1).at;`,
        typed,
      ),
    120000,
  );
}

const emptyProbe = (page) => page.executeScript("Object.assign(window.__paletteProbe, { keys: [], marks: [], shown: [] })");
const probeOf = (page) => page.executeScript("return window.__paletteProbe");
// Once the page in front has settled: a window just shown draws itself whole
// and its page catches up first. Settled means three frames in a row came
// within 20 ms of the one before (two seconds of frames at the most).
const settled = (page) =>
  page.executeAsyncScript(`
    const done = arguments[0];
    let last = performance.now(), steady = 0, frames = 0;
    const frame = (now) => {
      steady = now - last <= 20 ? steady + 1 : 0;
      last = now;
      if (steady >= 3 || ++frames >= 120) done();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);

const fieldFocused = (page) => () => page.executeScript("return document.activeElement?.hasAttribute('cmdk-input')");
const browseRowsShown = (page) => () =>
  page.executeScript("return document.querySelector('[data-rows-query]')?.dataset.rowsQuery === '' && !!document.querySelector('[data-prompt-id]')");

// The program's page loaded again (what Ctrl+R does), its query cache empty,
// with the probe in it once the browse list is back.
async function reloadProgramPage(driver) {
  await driver.executeScript("window.__paletteReload = true; location.reload();");
  await waitFor("the page to load again", () => driver.executeScript("return !window.__paletteReload && document.readyState === 'complete'"), 120000);
  await waitFor("the browse list", browseRowsShown(driver), 120000);
  await driver.executeScript(PROBE);
}

const sessions = [];
const { env: floorHome } = makeHome();
let env;
let floor = null;

// The bare searches of a size's queries, one after another, from the page,
// by query length. A refetch of the palette's own (the vault changed)
// supersedes a bare search that runs meanwhile: that one is sent again, a
// few times at most.
async function bareSearches(driver, queries) {
  const times = Object.fromEntries(QUERY_LENGTHS.slice(0, 3).map((length) => [length, []]));
  let superseded = 0;
  for (const query of queries) {
    for (let attempt = 1; ; attempt++) {
      try {
        times[lengthClass(query)].push((await timedSearches(driver, [query]))[0].ms);
        break;
      } catch (error) {
        if (attempt === 5 || !/superseded/i.test(error.message)) throw error;
        superseded++;
      }
    }
  }
  return {
    bare_search_round_trip: {
      typed: summary(Object.values(times).flat()),
      ...Object.fromEntries(Object.entries(times).map(([length, values]) => [length, summary(values)])),
    },
    bare_searches_superseded_and_sent_again: superseded,
  };
}

// One size: a vault of `fileCount` files, the program on it, every round
// typed into it and into the floor, word by word in turn, so that both type
// in the same seconds of a machine whose load changes; each word starts with
// the one that went second before. The launcher is summoned by its
// shortcut, the floor brought to the front with the launcher hidden behind
// it.
async function measureSize(fileCount) {
  const { home, env: homeEnv } = makeHome();
  const vault = writeVault(home, vaultFiles(prompts, fileCount));
  const loadAtStart = loadAverage();
  const started = Date.now();
  const session = await openSession(
    webdriver,
    program,
    { ...homeEnv, WEBKIT_DISABLE_COMPOSITING_MODE: programCompositing },
    { skipFirstStart: true },
  );
  sessions.push(session.quit);
  const { driver } = session;
  env = session.env;
  const screen = desktop(env);
  await indexVault(driver, vault, fileCount);
  const indexedAfter = Date.now() - started;
  spawnSync("xdotool", ["windowactivate", "--sync", findXWindow(env, "Quillbeacon")], { env, timeout: 60000 });
  await waitFor("the search field", fieldFocused(driver), 120000);
  await waitFor("the browse list", browseRowsShown(driver), 120000);
  await driver.executeScript(PROBE);
  floor ??= await openFloor();

  const pages = [
    {
      name: "program",
      driver,
      focus: async () => {
        await screen.summonLauncher(driver);
        await waitFor("the search field", fieldFocused(driver), 120000);
      },
    },
  ];
  if (floor)
    pages.push({
      name: "floor",
      driver: floor.driver,
      focus: async () => {
        await screen.hideLauncherBehind(floor.window, driver);
        await waitFor("the floor's search field", fieldFocused(floor.driver), 120000);
      },
    });
  const results = { program: [], floor: [] };
  for (const [round, roundsWords] of words.entries()) {
    if (round > 0) await reloadProgramPage(driver);
    for (const page of pages) await emptyProbe(page.driver);
    for (const [index, word] of roundsWords.entries()) {
      for (const page of index % 2 ? [...pages].reverse() : pages) {
        await page.focus();
        await settled(page.driver);
        await typeWord(page.driver, word, index + 1);
      }
    }
    for (const page of pages)
      results[page.name].push(analyse(await probeOf(page.driver), (line) => console.error(`${fileCount} files, ${page.name}: ${line}`)));
  }

  const queries = [...new Set(words.flat().flatMap((word) => [...word].map((_, n) => word.slice(0, n + 1))))];
  const bare = await bareSearches(driver, queries);
  await session.quit();
  sessions.splice(sessions.indexOf(session.quit), 1);
  const programFigures = pooled(results.program);
  const floorFigures = floor && pooled(results.floor);
  return {
    files: fileCount,
    indexed_after_ms: indexedAfter,
    load_average: { start: loadAtStart, end: loadAverage() },
    program: programFigures,
    ...(floorFigures && { floor: floorFigures, program_over_floor: programOverFloor(programFigures, floorFigures) }),
    ...bare,
  };
}

// The floor in a home of its own, with the same prompt texts, open through
// every size.
async function openFloor() {
  if (!floorProgram) return null;
  const session = await openSession(
    webdriver,
    floorProgram,
    { ...floorHome, WEBKIT_DISABLE_COMPOSITING_MODE: floorCompositing },
    { browserName: "palette-floor", pageScheme: "palette-floor:" },
  );
  sessions.push(session.quit);
  // As many as a search's matching takes no time over, each with the part
  // of its body a snippet comes from.
  const texts = prompts
    .slice(0, 300)
    .map(({ title, body }, n) => ({ path: `folder-${n % 20}/prompt-${n}.md`, title, body: body.slice(0, 600) }));
  await session.driver.executeScript("window.floorPrompts(arguments[0])", texts);
  await session.driver.executeScript(PROBE);
  return { driver: session.driver, window: findXWindow(session.env, "Palette floor") };
}

// The table on standard error: per size and query length, both pages' key
// to rows painted, their ratio, how the program's presses were answered and
// the bare search.
function printTable(figures) {
  const cell = (summary) => `${Math.round(summary.p50_ms)} / ${Math.round(summary.p95_ms)}`;
  const lines = [["files", "query", "program p50 / p95 ms", "floor", "program ÷ floor", "answered: reply, cache, later key", "bare search", "load"]];
  for (const size of figures.sizes)
    for (const length of ["typed", ...QUERY_LENGTHS]) {
      const program = length === "typed" ? size.program.key_to_rows_painted : size.program.by_query_length[length];
      const answered = length === "typed" ? size.program.answered_by : program.answered_by;
      const ratio = size.program_over_floor?.[length];
      const floorFigures = size.floor && (length === "typed" ? size.floor.key_to_rows_painted : size.floor.by_query_length[length]);
      const bare = size.bare_search_round_trip[length];
      lines.push([
        String(size.files),
        length.replaceAll("_", " "),
        cell(program),
        floorFigures ? cell(floorFigures) : "",
        ratio ? `${ratio.p50} / ${ratio.p95}` : "",
        `${answered.search_reply}, ${answered.page_cache}, ${answered.later_key}`,
        bare ? cell(bare) : "",
        length === "typed" ? `${size.load_average.start.split(" ")[0]} → ${size.load_average.end.split(" ")[0]}` : "",
      ]);
    }
  const widths = lines[0].map((_, column) => Math.max(...lines.map((line) => line[column].length)));
  for (const line of lines) console.error(line.map((text, column) => text.padEnd(widths[column])).join("  ").trimEnd());
}

try {
  const figures = {
    mode: {
      tests: "tests' (WEBKIT_DISABLE_COMPOSITING_MODE=1)",
      default: "WebKit's default (WEBKIT_DISABLE_COMPOSITING_MODE=0)",
      user: "as a user starts it (no WebKit variable); the floor in the tests' mode",
    }[mode],
    rounds,
    words,
    sizes: [],
  };
  for (const size of sizes) figures.sizes.push(await measureSize(size));
  console.log(JSON.stringify(figures, null, 2));
  printTable(figures);
  const ok = figures.sizes.every((size) => [size.program, size.floor].filter(Boolean).every((page) => page.stale_frames === 0 && page.unanswered === 0));
  if (!ok) console.log("not ok: stale rows were shown or a key press was never answered");
  process.exitCode = ok ? 0 : 1;
} finally {
  // One session that fails to end must not leave the others running.
  for (const result of await Promise.allSettled(sessions.reverse().map((quitSession) => quitSession())))
    if (result.status === "rejected") console.error(`a session did not end: ${result.reason?.message ?? result.reason}`);
}
// The display and the window manager end with the process.
process.exit();
