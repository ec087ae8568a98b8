// Searching as a user types, in the real program through the bridge, with
// ripgrep over the same folder beside it. A vault of prompt files made from
// the shared prompt texts; the keystrokes are every prefix of a few phrases,
// letter by letter ("a", "ac", "act", …, "developer e", …), several rounds.
// For each keystroke, one `search_prompts` call (page of 20 and total) timed
// in the page around the bridge call, and one ripgrep process scanning the
// whole vault folder for the same text, timed from here; the two alternate
// which goes first from keystroke to keystroke.
//
//   node bench/search_bench.mjs --program BUILD/bin/quillbeacon [--files 10000] [--rounds 5]
//   node bench/search_bench.mjs --quick ...   # 500 files, 1 round: what CI runs
import { spawnSync } from "node:child_process";
import { argument, makeHome, openSession, requireTools, writeVault } from "../tests/e2e/harness.mjs";
import { loadAverage, summary } from "./figures.mjs";
import { indexVault, promptTextsFile, readPrompts, timedSearches, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const option = (name, fallback) => (process.argv.includes(name) ? Number(argument(name)) : fallback);
const program = argument("--program");
const fileCount = quick ? 500 : option("--files", 10000);
const rounds = quick ? 1 : option("--rounds", 5);
const TARGET_P95_MS = 25;
const PHRASES = [
  "act as",
  "write a story",
  "the",
  "developer experience",
  "code review",
  "translate",
  "linux terminal",
  "travel guide",
];
const keystrokes = PHRASES.flatMap((phrase) => Array.from(phrase, (_, i) => phrase.slice(0, i + 1)));

const prompts = readPrompts();
if (!prompts) {
  console.log(`skipped: no prompt texts at ${promptTextsFile}`);
  process.exit(0);
}
const webdriver = await requireTools(["rg"]);
const loadAtStart = loadAverage();
console.log(`load average ${loadAtStart} at the start`);

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, vaultFiles(prompts, fileCount));

/** One ripgrep process listing the files that hold `query`; the cache's hidden folder is skipped, as rg does. */
function ripgrep(query) {
  const start = performance.now();
  const run = spawnSync("rg", ["--fixed-strings", "--ignore-case", "--files-with-matches", "--", query, vault], {
    encoding: "utf8",
    maxBuffer: 256 * 1024 * 1024,
    timeout: 120000,
  });
  const ms = performance.now() - start;
  // 1: no file holds it.
  if (run.status !== 0 && run.status !== 1) throw new Error(`rg "${query}" ended with ${run.status}: ${run.stderr}`);
  return { ms, files: run.stdout.split("\n").filter(Boolean).length };
}

const started = performance.now();
const seconds = () => `${((performance.now() - started) / 1000).toFixed(1)} s`;
const { driver, quit } = await openSession(webdriver, program, homeEnv, { skipFirstStart: true });
try {
  console.log(`program started after ${seconds()}`);
  await indexVault(driver, vault, fileCount);
  console.log(`${fileCount} files indexed after ${seconds()}`);
  // One search a script: a search that never answers ends the run, not the test runner.
  await driver.manage().setTimeouts({ script: 60000 });

  const measured = [];
  for (let round = 0; round < rounds; round++)
    for (const [index, query] of keystrokes.entries()) {
      const ripgrepFirst = index % 2 === 1;
      const grep = ripgrepFirst ? ripgrep(query) : null;
      const [ours] = await timedSearches(driver, [query]);
      measured.push({ query, ours, grep: grep ?? ripgrep(query) });
    }

  const both = (list) => ({ ours: summary(list.map((m) => m.ours.ms)), ripgrep: summary(list.map((m) => m.grep.ms)) });

  // Each keystroke's worst round; the slowest of ours first.
  const worst = new Map();
  for (const { query, ours, grep } of measured) {
    const entry = worst.get(query) ?? { query, ours_ms: 0, ripgrep_ms: 0, total: ours.total, ripgrep_files: grep.files };
    entry.ours_ms = Math.max(entry.ours_ms, +ours.ms.toFixed(1));
    entry.ripgrep_ms = Math.max(entry.ripgrep_ms, +grep.ms.toFixed(1));
    worst.set(query, entry);
  }
  const { ours, ripgrep: grep } = both(measured);
  const figures = {
    files: fileCount,
    rounds,
    keystrokes: measured.length,
    ours,
    ripgrep: grep,
    ripgrep_over_ours: { p50: +(grep.p50_ms / ours.p50_ms).toFixed(2), p95: +(grep.p95_ms / ours.p95_ms).toFixed(2) },
    by_length: {
      one_letter: both(measured.filter((m) => m.query.length === 1)),
      two_letters: both(measured.filter((m) => m.query.length === 2)),
      longer: both(measured.filter((m) => m.query.length > 2)),
    },
    worst_keystrokes: [...worst.values()].sort((a, b) => b.ours_ms - a.ours_ms).slice(0, 8),
    target: { p95_ms: TARGET_P95_MS, met: ours.p95_ms <= TARGET_P95_MS },
    load_average: { start: loadAtStart, end: loadAverage() },
  };
  console.log(JSON.stringify(figures, null, 2));
  console.log(`load average ${figures.load_average.end} at the end`);
} catch (error) {
  console.log(`not ok: ${error.message}`);
  process.exitCode = 1;
} finally {
  await quit();
}
// The display and the window manager end with the process.
process.exit();
