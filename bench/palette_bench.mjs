// Typing into the search palette of the real program: a vault of prompt
// files made from the shared prompt texts, words typed with real key presses
// (xdotool) at 10 keys a second, and for every key press the time from its
// key event to the first animation frame after the result list shows that
// query's rows (or a newer query's), measured in the page. Two references,
// measured in the same run: the bare search command's round trip from the
// page for the same queries, and with `--floor`, the floor: a page of its own
// that draws the same rows and does nothing else (palette_floor), typed into
// with the same probe and words, word by word alternated with the program.
// A list that shows an older query's rows after a newer one's counts as stale.
//
//   node bench/palette_bench.mjs --program BUILD/src/quillbeacon --floor BUILD/bench/palette_floor [--files 10000] [--words 12] [--rounds 3]
//   node bench/palette_bench.mjs --quick ...   # 500 files, 3 words, 1 round: what CI runs
//   node bench/palette_bench.mjs --compositing ...   # WebKit's default mode, not the tests' one
//   node bench/palette_bench.mjs --as-user ...   # the program with no WebKit variable, as a user starts it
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
import { indexVault, promptTextsFile, readPrompts, timedSearches, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const option = (name, fallback) => (process.argv.includes(name) ? argument(name) : fallback);
const program = argument("--program");
const floorProgram = option("--floor", "");
const fileCount = quick ? 500 : Number(option("--files", 10000));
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

// The phases of one key press to its rows on screen, as [name, from, to].
const PHASES = [
  ["key_to_input_event", "press", "input"],
  ["input_to_search_sent", "input", "sent"],
  ["search_round_trip_while_typing", "sent", "received"],
  ["reply_to_react_commit", "received", "committed"],
  ["commit_to_frame", "committed", "at"],
  ["style_and_layout", "at", "laidOut"],
  ["paint", "laidOut", "painted"],
];

const prompts = readPrompts();
if (!prompts) {
  console.log(`skipped: no prompt texts at ${promptTextsFile}`);
  process.exit(0);
}
const webdriver = await requireTools(["xdotool"]);
const files = vaultFiles(prompts, fileCount);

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
const loadAtStart = loadAverage();
const sessions = [];
const { driver, env, quit } = await openSession(
  webdriver,
  program,
  { ...homeEnv, WEBKIT_DISABLE_COMPOSITING_MODE: programCompositing },
  { skipFirstStart: true },
);
sessions.push(quit);
const x = (...args) => spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 60000 }).stdout.trim();
const screen = desktop(env);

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

// A session's figures from its probe: each key press's latency to the frame
// answering it, the stale frames, and the split of the shown frames.
function analyse({ keys, marks, shown }, name) {
  // A frame answers the latest key press, up to then, that led to its query;
  // each key's latency runs until the first frame answering it or a later
  // press, at the frame's start and once it is painted. Stale: a frame
  // answering an earlier press than one shown before.
  const answers = shown.map((frame) => keys.findLastIndex((press) => press.query === frame.query && press.at <= frame.at));
  const toFrame = [];
  const toPainted = [];
  const byLength = { one_letter: [], two_letters: [], longer: [] };
  keys.forEach((press, index) => {
    const frame = shown.findIndex((entry, at) => entry.at >= press.at && answers[at] >= index);
    if (frame === -1) {
      const after = shown.filter((entry) => entry.at >= press.at).map((entry) => `"${entry.query}"`);
      console.log(`${name}: unanswered: key ${index} ("${press.query}") at ${Math.round(press.at)} ms; frames after it show ${after.join(", ") || "nothing"}`);
      return;
    }
    toFrame.push(shown[frame].at - press.at);
    toPainted.push(shown[frame].painted - press.at);
    byLength[lengthClass(press.query)].push(shown[frame].painted - press.at);
  });
  let stale = 0;
  answers.reduce((newest, answer, at) => {
    if (answer < newest) {
      stale++;
      console.log(`${name}: stale: frame ${at} shows "${shown[at].query}" (key ${answer}) after key ${newest}`);
    }
    return Math.max(newest, answer);
  }, -1);

  // Where the time of each shown frame went, from the key press it answers:
  // the page's marks of that query between the press and the frame.
  const phases = Object.fromEntries(PHASES.map(([phase]) => [phase, []]));
  shown.forEach((frame, at) => {
    const press = keys[answers[at]];
    if (press === undefined) return;
    const mark = (markName, after) =>
      marks.find((entry) => entry.name === markName && entry.query === frame.query && entry.at >= after && entry.at <= frame.at);
    const sent = mark("query-sent", press.at);
    const received = sent && mark("rows-received", sent.at);
    const committed = received && mark("rows-committed", received.at);
    if (committed === undefined) return;
    const times = { press: press.at, input: press.input, sent: sent.at, received: received.at, committed: committed.at, ...frame };
    for (const [phase, from, to] of PHASES) phases[phase].push(times[to] - times[from]);
  });
  return { keys: keys.length, toFrame, toPainted, byLength, stale, phases };
}

// The first keys of a word search nearly every file; the empty field counts
// with the longer queries (its rows are the browse list's).
const lengthClass = (query) => ({ 1: "one_letter", 2: "two_letters" })[query.length] ?? "longer";

// The figures of every round of one page, pooled.
function pooled(results) {
  const all = (field) => results.flatMap((result) => result[field]);
  const phases = Object.fromEntries(
    PHASES.map(([phase]) => {
      const values = results.flatMap((result) => result.phases[phase]);
      return [phase, { ...summary(values), total_ms: Math.round(values.reduce((a, b) => a + b, 0)) }];
    }),
  );
  return {
    key_presses: results.reduce((sum, result) => sum + result.keys, 0),
    answered: all("toPainted").length,
    stale_frames: results.reduce((sum, result) => sum + result.stale, 0),
    key_to_rows_painted: summary(all("toPainted")),
    key_to_rows_frame: summary(all("toFrame")),
    key_to_rows_painted_by_query_length: Object.fromEntries(
      Object.keys(results[0].byLength).map((length) => [length, summary(results.flatMap((result) => result.byLength[length]))]),
    ),
    split_of_shown_frames: phases,
  };
}

const ratio = (program, floor) => ({
  p50: +(program.p50_ms / floor.p50_ms).toFixed(2),
  p95: +(program.p95_ms / floor.p95_ms).toFixed(2),
});

// Types one word into the focused page and clears the field, until the page
// has taken every key, the clear among them (each word's clear leaves the
// field empty once: `typed` words so far since the probe was emptied), and
// the list shows the empty query's rows after it: a busy page may still have
// keys queued.
async function typeWord(page, word, typed) {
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

try {
  await indexVault(driver, vault, fileCount);
  const indexedAfter = Date.now() - started;
  x("windowactivate", "--sync", findXWindow(env, "Quillbeacon"));
  await waitFor("the search field", fieldFocused(driver), 30000);
  await driver.executeScript(PROBE);

  // The floor in a home of its own, with the same prompt texts.
  let floor = null;
  if (floorProgram) {
    const { env: floorHome } = makeHome();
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
    floor = { driver: session.driver, window: findXWindow(env, "Palette floor") };
  }

  // Word by word, the program and the floor in turn, so that both type in
  // the same seconds of a machine whose load changes; each word starts with
  // the one that went second before. The launcher is summoned by its
  // shortcut, the floor brought to the front with the launcher hidden behind
  // it.
  const results = { program: [], floor: [] };
  const pages = [
    {
      name: "program",
      driver,
      focus: async () => {
        await screen.summonLauncher(driver);
        await waitFor("the search field", fieldFocused(driver), 30000);
      },
    },
  ];
  if (floor)
    pages.push({
      name: "floor",
      driver: floor.driver,
      focus: async () => {
        await screen.hideLauncherBehind(floor.window, driver);
        await waitFor("the floor's search field", fieldFocused(floor.driver), 30000);
      },
    });
  for (let round = 0; round < rounds; round++) {
    for (const page of pages) await emptyProbe(page.driver);
    for (const [index, word] of words.entries()) {
      for (const page of index % 2 ? [...pages].reverse() : pages) {
        await page.focus();
        await settled(page.driver);
        await typeWord(page.driver, word, index + 1);
      }
    }
    for (const page of pages) results[page.name].push(analyse(await probeOf(page.driver), page.name));
  }

  // The reference: the same queries sent bare, one after another, from the page.
  const queries = [...new Set(words.flatMap((word) => [...word].map((_, n) => word.slice(0, n + 1))))];
  // A refetch of the palette's own (the vault changed) supersedes a bare
  // search that runs meanwhile: that one is sent again, a few times at most.
  const bare = [];
  let supersededBare = 0;
  for (const query of queries) {
    for (let attempt = 1; ; attempt++) {
      try {
        bare.push((await timedSearches(driver, [query]))[0].ms);
        break;
      } catch (error) {
        if (attempt === 5 || !/superseded/i.test(error.message)) throw error;
        supersededBare++;
      }
    }
  }
  const programFigures = pooled(results.program);
  const floorFigures = floor && pooled(results.floor);
  const figures = {
    files: fileCount,
    indexed_after_ms: indexedAfter,
    rounds,
    mode: {
      tests: "tests' (WEBKIT_DISABLE_COMPOSITING_MODE=1)",
      default: "WebKit's default (WEBKIT_DISABLE_COMPOSITING_MODE=0)",
      user: "as a user starts it (no WebKit variable); the floor in the tests' mode",
    }[mode],
    load_average: { start: loadAtStart, end: loadAverage() },
    program: programFigures,
    ...(floorFigures && {
      floor: floorFigures,
      program_over_floor: {
        key_to_rows_painted: ratio(programFigures.key_to_rows_painted, floorFigures.key_to_rows_painted),
        key_to_rows_frame: ratio(programFigures.key_to_rows_frame, floorFigures.key_to_rows_frame),
      },
    }),
    bare_search_round_trip: summary(bare),
    bare_searches_superseded_and_sent_again: supersededBare,
  };
  console.log(JSON.stringify(figures, null, 2));
  const measured = [programFigures, floorFigures].filter(Boolean);
  const ok = measured.every((page) => page.stale_frames === 0 && page.answered === page.key_presses);
  if (!ok) console.log("not ok: stale rows were shown or a key press was never answered");
  process.exitCode = ok ? 0 : 1;
} finally {
  for (const quitSession of sessions.reverse()) await quitSession();
}
// The display and the window manager end with the process.
process.exit();
