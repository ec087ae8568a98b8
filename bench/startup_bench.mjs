// Start-up benchmark of the real program under Xvfb + openbox, against a
// minimal GTK + WebKitGTK window with the web process sandbox on, as the
// program runs it, measured the same way in the same run (with
// `--unsandboxed`, against the minimal window without the sandbox too). All
// signals are read from outside through X and /proc:
//   hidden ready  started with --hidden, its web process runs (GTK makes no
//                 X window for a window never shown) and no window is mapped
//   first paint   started shown, its toplevel is mapped and the web process runs
//   memory        resident memory of the whole process tree, idle after start
//   shortcut      the key press until the launcher is mapped and focused, as
//                 the program itself times it (QB_SUMMON_TIMING), with nothing
//                 polling the display meanwhile, and on other presses as seen
//                 from outside (the tools' calls included), in a home as a
//                 user's (1,000 prompt files, the first start done); with
//                 `--summon-floor PATH`, beside a window of the launcher's
//                 kind that does nothing else (summon_window), presses
//                 alternated
//   second launch the program started again while it runs with its launcher
//                 hidden, as a desktop's own shortcut does: from the spawn
//                 until the launcher is mapped (its own map event) and the
//                 window manager names it active, and until that process
//                 ended; X windows made meanwhile by any client but those
//                 already there (the launcher, the window manager) are
//                 counted, and must be none
// `--quick` does one run of each (CI); the default is 7 runs and 20 presses;
// `--shortcut-only` measures the shortcut alone, `--presses N` with N presses.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import {
  argument,
  endProcesses,
  makeHome,
  openSession,
  processTree,
  requireDesktopTools,
  requireTools,
  sleep,
  startDesktop,
  waitFor,
  writeVault,
} from "../tests/e2e/harness.mjs";
import { loadAverage } from "./figures.mjs";
import { readPrompts, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick");
const shortcutOnly = process.argv.includes("--shortcut-only");
const pathOf = (name) => (process.argv.includes(name) ? resolve(argument(name)) : "");
const program = { path: pathOf("--program"), title: "Quillbeacon" };
const minimal = { path: pathOf("--minimal"), title: "Minimal window", args: [] };
const unsandboxed = process.argv.includes("--unsandboxed") ? { ...minimal, args: ["--unsandboxed"] } : null;
const RUNS = shortcutOnly ? 0 : quick ? 1 : 7;
const PRESSES = process.argv.includes("--presses") ? Number(argument("--presses")) : quick ? 3 : 20;
const IDLE_MS = 5000;
const SHORTCUT_KEYS = "alt+super+p"; // the default "Option+Command+P"
const FLOOR_KEYS = "alt+super+m";
const SUMMON_VAULT_FILES = 1000;
const summonFloor = { path: pathOf("--summon-floor"), title: "Minimal window", args: ["--summon", "<Alt><Super>m"] };

requireDesktopTools(["xdotool", "xwininfo", "dbus-daemon"]);
if (!program.path || !minimal.path) {
  console.log(
    "usage: node startup_bench.mjs [--quick] [--unsandboxed] [--shortcut-only] [--presses N] --program PATH --minimal PATH [--summon-floor PATH]",
  );
  process.exit(2);
}

const loadAtStart = loadAverage();

const children = [];
const started = (child) => (children.push(child), child);
process.on("exit", () => {
  for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGKILL");
});

const { env: baseEnv } = await startDesktop({ width: 1600, height: 1000, bus: true });
const x = (tool, ...args) => spawnSync(tool, args, { env: baseEnv, encoding: "utf8" }).stdout;

// The toplevel of `title` (not GDK's small client leader, which has the same name).
function toplevel(title) {
  const line = x("xwininfo", "-root", "-tree")
    .split("\n")
    .find((l) => l.includes(`"${title}": (`) && Number((l.match(/\)\s+(\d+)x\d+/) ?? [])[1]) > 100);
  return line ? line.trim().split(" ")[0] : "";
}
const mapped = (id) => /IsViewable/.test(x("xwininfo", "-id", id));
const activeWindow = () => Number(x("xdotool", "getactivewindow").trim());

const rssKiB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
  } catch {
    return 0;
  }
};

// Polled often: the start-up figures are read from these waits.
const until = (what, test, timeoutMs = 60000) => waitFor(what, test, timeoutMs, { intervalMs: 5 });

// Each start gets a fresh home, so no run finds an earlier run's caches,
// unless it is given one.
function start(app, hidden, extraEnv = {}, { home: appHome, env } = makeHome()) {
  const t0 = performance.now();
  const child = started(
    spawn(app.path, [...(app.args ?? []), ...(hidden ? ["--hidden"] : [])], { env: { ...baseEnv, ...env, ...extraEnv }, cwd: appHome, stdio: "ignore" }),
  );
  return { child, t0, home: appHome };
}
// Until every process of its tree is gone, so the next start meets none of them.
async function stop(child) {
  const tree = processTree(child.pid);
  child.kill("SIGTERM");
  await endProcesses(tree, { what: `${child.spawnfile} to end` });
}

const hasWebProcess = (child) => processTree(child.pid).some(({ comm }) => comm.startsWith("WebKitWebProces"));

async function hiddenReadyMs(app) {
  const { child, t0 } = start(app, true);
  await until(`${app.title} to start its web process`, () => hasWebProcess(child));
  const ms = performance.now() - t0;
  const id = toplevel(app.title);
  if (id && mapped(id)) throw new Error(`${app.title} was shown although started hidden`);
  await stop(child);
  return ms;
}

// First paint, then the memory of the idle process tree.
async function shownRun(app) {
  const { child, t0 } = start(app, false);
  await until(`${app.title} to be mapped`, () => {
    const id = toplevel(app.title);
    return id && mapped(id) && hasWebProcess(child);
  });
  const ms = performance.now() - t0;
  // The figure is the memory after this much idle time: the wait is what is measured.
  await sleep(IDLE_MS);
  const kib = processTree(child.pid).reduce((sum, { pid }) => sum + rssKiB(pid), 0);
  await stop(child);
  return { ms, mib: kib / 1024 };
}

// The program's own lines: "summon: T ms (mapped M ms, focused F ms)".
const summonLines = (file) =>
  existsSync(file)
    ? [...readFileSync(file, "utf8").matchAll(/^summon: ([\d.]+) ms \(mapped ([\d.]+) ms, focused ([\d.]+) ms\)/gm)].map(
        (m) => ({ total: Number(m[1]), mapped: Number(m[2]), focused: Number(m[3]) }),
      )
    : [];

// A home as a user's: a vault of prompt files, its first start done (the
// welcome closed through the driver, in a session of its own), so a summon
// shows the search palette with its rows.
async function userHome() {
  const prompts = readPrompts() ?? [{ title: "Summarise", body: "Summarise the text below." }];
  const home = makeHome();
  writeVault(home.home, vaultFiles(prompts, SUMMON_VAULT_FILES));
  const { quit } = await openSession(await requireTools(), program.path, home.env, { skipFirstStart: true });
  await quit();
  return home;
}

// A window the keys summon, started hidden and shown once. A start-up still
// under way takes a press late, and a press made again meanwhile would hide
// the window it shows: the first press waits for the web process, which runs
// once the start-up is past its heavy part. Presses before the keys are
// grabbed do nothing, so a press that gives the window no X window at all
// (GTK makes one at the first show) is made again.
async function summonable(app, keys, home) {
  const timingFile = `${makeHome().home}/summon-timing.txt`;
  const { child } = start(app, true, { QB_SUMMON_TIMING: timingFile }, home);
  await waitFor(`${app.title} to start its web process`, () => hasWebProcess(child));
  const id = Number(
    await waitFor(`the shortcut to show ${app.title}`, async () => {
      if (!toplevel(app.title)) x("xdotool", "key", keys);
      return waitFor(`${app.title} to make its window`, () => toplevel(app.title), 15000).catch(() => "");
    }, 120000),
  );
  await waitFor(`${app.title} to get the focus`, () => activeWindow() === id, 60000, { describe: screenState });
  return { child, id, keys, title: app.title, timingFile, env: home?.env ?? {}, inside: [], outside: [], again: [] };
}

// Hides the window with its keys, unless it hid itself (the launcher does
// when another window takes the focus), and waits until it is unmapped: the
// program hid it, so its next press shows it. (openbox may go on naming an
// unmapped window active when no other window takes the focus.)
async function hideSummoned({ id, keys, title }) {
  if (mapped(String(id))) x("xdotool", "key", keys);
  await waitFor(`${title} to be hidden`, () => !mapped(String(id)), 30000, { intervalMs: 5, describe: screenState });
}

/** Each toplevel's map state and the active window, for a failure's message. */
const screenState = () =>
  [program.title, summonFloor.title]
    .map((title) => toplevel(title))
    .filter((id) => id)
    .map((id) => `${id} ${(x("xwininfo", "-id", id).match(/Map State: (\w+)/) ?? [])[1]}`)
    .concat(`active ${activeWindow()}`)
    .join(", ");

// Times one summon as the program sees it: nothing polls the display while
// it runs (a tool started every few ms would compete with the window manager
// and the X server for the very work being timed); the focus is checked once
// its line is written.
async function timedSummonInside(summoned) {
  const { id, keys, timingFile } = summoned;
  await hideSummoned(summoned);
  const before = summonLines(timingFile).length;
  x("xdotool", "key", "--delay", "0", keys);
  const lines = await until("the summon line", () => {
    const lines = summonLines(timingFile);
    return lines.length > before && lines;
  });
  summoned.inside.push(lines[before]);
  await until("the window to be focused", () => activeWindow() === id, 30000);
  if (!mapped(String(id))) throw new Error("the window is active but not mapped");
}

// Times one summon from outside: from the press until the tools see the
// window active, their own calls included.
async function timedSummonOutside(summoned) {
  const { id, keys } = summoned;
  await hideSummoned(summoned);
  const t0 = performance.now();
  x("xdotool", "key", "--delay", "0", keys);
  // The window manager may still name the hidden window active, so a look
  // also asks whether it is mapped again.
  await until("the window to be focused", () => activeWindow() === id && mapped(String(id)), 30000);
  summoned.outside.push(performance.now() - t0);
}

// What the X server tells without being asked: each change of the active
// window (the window manager's _NET_ACTIVE_WINDOW) and each window made on
// the root, with the monotonic time it reached this process.
function watchDisplay(launcherId) {
  const now = () => Number(process.hrtime.bigint()) / 1e6;
  const watch = { active: [], created: [], mapped: [], waiters: [] };
  const lines = (child, onLine) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const parts = text.split("\n");
      text = parts.pop();
      for (const line of parts) onLine(line, now());
    });
  };
  const spy = started(spawn("xprop", ["-root", "-spy", "_NET_ACTIVE_WINDOW"], { env: baseEnv, stdio: ["ignore", "pipe", "ignore"] }));
  lines(spy, (line, at) => {
    const id = Number(line.match(/window id # (0x[0-9a-f]+)/)?.[1] ?? 0);
    watch.active.push({ id, at });
    for (const waiter of watch.waiters) waiter();
  });
  // xev's CreateNotify takes two lines; the second names the new window.
  const xev = started(spawn("xev", ["-root", "-event", "substructure"], { env: baseEnv, stdio: ["ignore", "pipe", "ignore"] }));
  let creating = false;
  lines(xev, (line, at) => {
    if (line.startsWith("CreateNotify")) creating = true;
    else if (creating) {
      creating = false;
      const id = Number(line.match(/window (0x[0-9a-f]+),/)?.[1] ?? 0);
      if (id) watch.created.push({ id, at });
    }
  });
  // The launcher's own map events. Its hide may leave the window manager
  // naming it active, and that notice may come after the next launch has
  // started, so being named active alone shows nothing.
  // It listens once it reports a property the benchmark sets on the window.
  const launcherWindow = `0x${launcherId.toString(16)}`;
  const maps = started(
    spawn("xev", ["-id", launcherWindow, "-event", "structure", "-event", "property"], { env: baseEnv, stdio: ["ignore", "pipe", "ignore"] }),
  );
  let listening;
  const mapsListen = new Promise((resolve) => (listening = resolve));
  lines(maps, (line, at) => {
    if (line.startsWith("PropertyNotify")) listening();
    if (!line.startsWith("MapNotify")) return;
    watch.mapped.push(at);
    for (const waiter of watch.waiters) waiter();
  });
  const markUntilHeard = async () => {
    let heard = false;
    mapsListen.then(() => (heard = true));
    await waitFor("the launcher's map events to be watched", () => {
      if (!heard) x("xprop", "-id", launcherWindow, "-f", "_QB_BENCH_WATCH", "8s", "-set", "_QB_BENCH_WATCH", "1");
      return heard;
    }, 60000, { intervalMs: 50 });
  };
  // Resolves with the first time after `after` that `id` is both mapped
  // and named active: its map, or the notice that named it active, the later.
  watch.shownAfter = (id, after) =>
    new Promise((resolve) => {
      const look = () => {
        const mappedAt = watch.mapped.find((at) => at >= after);
        const active = watch.active.at(-1);
        const seen = mappedAt !== undefined && active?.id === id;
        if (seen) resolve(Math.max(mappedAt, active.at));
        return seen;
      };
      if (!look()) watch.waiters.push(look);
    });
  const spawned = Promise.all([spy, xev, maps].map((child) => new Promise((resolve) => child.once("spawn", resolve))));
  return { watch, now, ready: spawned.then(markUntilHeard) };
}

// Each X client's windows share the high bits of their ids (the server's
// resource base; Xvfb leaves 21 bits to the client).
const clientOf = (id) => id - (id % 0x200000);
const clientsNow = () =>
  new Set([...x("xwininfo", "-root", "-tree").matchAll(/(0x[0-9a-f]+) /g)].map((m) => clientOf(Number(m[1]))));

// One later launch of the running program, its launcher hidden.
async function timedSecondLaunch(summoned, { watch, now }) {
  await hideSummoned(summoned);
  const known = clientsNow();
  const t0 = now();
  const child = spawn(program.path, [], { env: { ...baseEnv, ...summoned.env }, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  for (const stream of [child.stdout, child.stderr]) stream.on("data", (chunk) => (output += chunk));
  const ended = new Promise((resolve) => child.once("exit", (code) => resolve({ code, at: now() })));
  const shown = watch.shownAfter(summoned.id, t0);
  const [exit, shownAt] = await Promise.all([ended, shown]);
  if (exit.code !== 0 || output) throw new Error(`the later launch ended with ${exit.code}: ${output}`);
  if (!mapped(String(summoned.id))) throw new Error("the launcher is active but not mapped");
  const last = Math.max(exit.at, shownAt);
  const windows = watch.created.filter(({ id, at }) => at >= t0 && at <= last && !known.has(clientOf(id))).length;
  summoned.again.push({ shown: shownAt - t0, ended: exit.at - t0, windows });
}

// The launcher and, with --summon-floor, the floor window on keys of its
// own, both running, their presses alternated; then the launcher summoned
// by later launches of the program, as many.
async function shortcutMs() {
  const launcher = await summonable(program, SHORTCUT_KEYS, await userHome());
  const floor = summonFloor.path ? await summonable(summonFloor, FLOOR_KEYS) : null;
  for (let i = 0; i < PRESSES; i++)
    for (const timed of [timedSummonInside, timedSummonOutside])
      for (const summoned of [launcher, floor]) if (summoned) await timed(summoned);
  const display = watchDisplay(launcher.id);
  await display.ready;
  for (let i = 0; i < PRESSES; i++) await timedSecondLaunch(launcher, display);
  for (const summoned of [launcher, floor]) if (summoned) await stop(summoned.child);
  return { launcher, floor };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const apps = Object.entries({ program, minimal, ...(unsandboxed && { unsandboxed }) });
const results = Object.fromEntries(apps.map(([name]) => [name, { hidden: [], paint: [], mib: [] }]));
for (let run = 0; run < RUNS; run++) {
  // Alternated, so a change in the machine's load falls on each.
  for (const [name, app] of apps) {
    results[name].hidden.push(await hiddenReadyMs(app));
    const { ms, mib } = await shownRun(app);
    results[name].paint.push(ms);
    results[name].mib.push(mib);
  }
}
const presses = await shortcutMs();

const floorHeadings = unsandboxed ? ["minimal, unsandboxed", "ratio"] : [];
const rows = [["figure", "program", "minimal", "ratio / median", "target", ...floorHeadings]];
const ratioRow = (figure, key, unit, target) => {
  const p = median(results.program[key]);
  const against = (name) => {
    const m = median(results[name][key]);
    return [`${m.toFixed(0)} ${unit}`, `${(p / m).toFixed(2)}x`];
  };
  const [m, ratio] = against("minimal");
  rows.push([figure, `${p.toFixed(0)} ${unit}`, m, ratio, target, ...(unsandboxed ? against("unsandboxed") : [])]);
};
if (RUNS) {
  ratioRow("start to hidden window ready", "hidden", "ms", "at most 1.2x");
  ratioRow("start to first paint", "paint", "ms", "at most 1.15x");
  ratioRow("resident memory at idle", "mib", "MiB", "at most 1.3x");
}
// Medians, the floor window's in the minimal column; the spread beside them.
const shortcutRow = (figure, times, floorTimes, target) => {
  const ms = (values) => `${median(values).toFixed(1)} ms`;
  const spread = `median of ${times.length}, ${Math.min(...times).toFixed(1)} to ${Math.max(...times).toFixed(1)} ms`;
  const floorCells = floorTimes ? [ms(floorTimes), `${(median(times) / median(floorTimes)).toFixed(2)}x`] : ["", ""];
  rows.push([figure, ms(times), floorCells[0], `${floorCells[1]} ${spread}`.trim(), target, ...floorHeadings.map(() => "")]);
};
const { launcher, floor } = presses;
const column = (summoned, key) => summoned && summoned.inside.map((line) => line[key]);
shortcutRow("shortcut to mapped and focused, in-program", column(launcher, "total"), column(floor, "total"), "under 25 ms");
shortcutRow("  press to mapped", column(launcher, "mapped"), column(floor, "mapped"), "");
shortcutRow("  press to focused", column(launcher, "focused"), column(floor, "focused"), "");
shortcutRow("shortcut to mapped and focused, from outside", launcher.outside, floor?.outside, "");
shortcutRow("second launch to mapped and focused", launcher.again.map((a) => a.shown), null, "at most 60 ms");
shortcutRow("  second launch's process ended", launcher.again.map((a) => a.ended), null, "within 50 ms");
const madeWindows = launcher.again.reduce((sum, a) => sum + a.windows, 0);
rows.push(["  X windows of a new client meanwhile", String(madeWindows), "", `in ${launcher.again.length} launches`, "none", ...floorHeadings.map(() => "")]);

console.log(`load average ${loadAtStart} at the start, ${loadAverage()} at the end`);
console.log(`${RUNS} run(s) of each, medians; memory summed over every process of the tree after ${IDLE_MS / 1000} s idle`);
const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
for (const row of rows) console.log(`| ${row.map((cell, c) => cell.padEnd(widths[c])).join(" | ")} |`);
process.exit(madeWindows ? 1 : 0);
