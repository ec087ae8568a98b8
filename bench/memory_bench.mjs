// Memory of the real program's UI process as the vault grows, beside the
// floor's (palette_floor showing rows of the same prompt texts), measured
// the same way in the same run. For each vault size: a home with a vault of
// that many prompt files and no cache, the program started on it (its
// start indexes the folder), then the folder chosen again and re-indexed
// from the page, as the palette benchmark does, and the searches of a few
// words typed letter by letter; once the UI process has used no CPU time for
// a few seconds, its resident (RSS), proportional (PSS) and anonymous memory
// from /proc/PID/smaps_rollup.
//
//   node bench/memory_bench.mjs --program BUILD/bin/quillbeacon --floor BUILD/bench/palette_floor [--files 1000,10000,100000]
//   node bench/memory_bench.mjs --quick ...   # 1,000 files: what CI runs
import { readdirSync, readFileSync } from "node:fs";
import { argument, makeHome, openSession, requireTools, sleep, waitFor, writeVault } from "../tests/e2e/harness.mjs";
import { loadAverage } from "./figures.mjs";
import { indexVault, promptTextsFile, readPrompts, timedSearches, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const program = argument("--program");
const floorProgram = argument("--floor");
const sizes = quick ? [1000] : (process.argv.includes("--files") ? argument("--files") : "1000,10000,100000").split(",").map(Number);
// Idle: at most a tick of CPU time (10 ms) in each of this many samples in a
// row, half a second apart (a shown page's timers use a little).
const IDLE_SAMPLES = 6;
const WORDS = ["translator", "javascript", "marketing", "interview", "story", "writer"];

const prompts = readPrompts();
if (!prompts) {
  console.log(`skipped: no prompt texts at ${promptTextsFile}`);
  process.exit(0);
}
const webdriver = await requireTools();

// The process of `comm` whose home is `home`: the one the driver started for it.
function processOf(comm, home) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== comm) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(entry);
    } catch {}
  }
  throw new Error(`no ${comm} process in ${home}`);
}

const cpuTicks = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
};

// Once the process has settled (a builder or a reconciliation may still run
// after the page's last answer): its memory in MiB.
async function settledMemory(pid) {
  let still = 0;
  let last = -1;
  await waitFor(
    `process ${pid} to go idle`,
    async () => {
      await sleep(500);
      const ticks = cpuTicks(pid);
      still = last >= 0 && ticks - last <= 1 ? still + 1 : 0;
      last = ticks;
      return still >= IDLE_SAMPLES;
    },
    900000,
  );
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const mib = (key) => +(Number(rollup.match(new RegExp(`^${key}:\\s+(\\d+)`, "m"))[1]) / 1024).toFixed(1);
  return { rss_MiB: mib("Rss"), pss_MiB: mib("Pss"), anonymous_MiB: mib("Anonymous") };
}

const loadAtStart = loadAverage();
const sessions = [];
try {
  const { home: floorHomeFolder, env: floorHome } = makeHome();
  const floorSession = await openSession(webdriver, floorProgram, floorHome, {
    browserName: "palette-floor",
    pageScheme: "palette-floor:",
  });
  sessions.push(floorSession.quit);
  const texts = prompts
    .slice(0, 300)
    .map(({ title, body }, n) => ({ path: `folder-${n % 20}/prompt-${n}.md`, title, body: body.slice(0, 600) }));
  await floorSession.driver.executeScript("window.floorPrompts(arguments[0])", texts);
  const floor = await settledMemory(processOf("palette_floor", floorHomeFolder));

  const queries = WORDS.flatMap((word) => [...word].map((_, n) => word.slice(0, n + 1)));
  const runs = [];
  for (const files of sizes) {
    const { home, env: homeEnv } = makeHome();
    const vault = writeVault(home, vaultFiles(prompts, files));
    const session = await openSession(webdriver, program, homeEnv, { skipFirstStart: true });
    await indexVault(session.driver, vault, files);
    await timedSearches(session.driver, queries);
    const memory = await settledMemory(processOf("quillbeacon", home));
    await session.quit();
    runs.push({
      files,
      program: memory,
      above_floor: {
        rss_MiB: +(memory.rss_MiB - floor.rss_MiB).toFixed(1),
        pss_MiB: +(memory.pss_MiB - floor.pss_MiB).toFixed(1),
      },
    });
  }
  console.log(JSON.stringify({ load_average: { start: loadAtStart, end: loadAverage() }, floor, runs }, null, 2));
} finally {
  for (const quit of sessions.reverse()) await quit();
}
// The display and the window manager end with the process.
process.exit();
