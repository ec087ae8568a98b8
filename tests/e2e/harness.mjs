// What every end-to-end test and benchmark of the desktop program needs: one
// desktop per test program (its own Xvfb on a free display, a window manager, a
// private bus if asked), fresh homes, sessions ready for a test (a driver on
// a free port starts the program with --automation, the first start done if
// asked), one way to wait for a state, the bridge call from the page, named
// checks, real input and screenshots. Everything started here ends with the
// process, and the homes are removed.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

export const SKIP = 77;

export const argument = (name) => process.argv[process.argv.indexOf(name) + 1];
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Exits "skipped" unless the display, its window manager and `tools` are there. */
export function requireDesktopTools(tools = []) {
  for (const tool of ["Xvfb", "openbox", ...tools]) {
    if (spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0) {
      console.log(`skipped: ${tool} is not installed`);
      process.exit(SKIP);
    }
  }
}

/** selenium-webdriver, once the tools are known to be there; exits "skipped" otherwise. */
export async function requireTools(tools = []) {
  let webdriver;
  try {
    webdriver = await import("selenium-webdriver");
  } catch {
    console.log("skipped: selenium-webdriver is not installed (npm ci in tests/e2e)");
    process.exit(SKIP);
  }
  requireDesktopTools(["WebKitWebDriver", ...tools]);
  return webdriver;
}

const children = [];
const homes = [];
const running = (child) => child.exitCode === null && child.signalCode === null;

/**
 * Ends a child started here: resolves once it has ended, at once when it
 * had ended already (a child gone is what is wanted, never an error).
 */
export function endChild(child, signal = "SIGTERM") {
  if (!running(child)) return Promise.resolve();
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill(signal);
  return ended;
}

process.on("exit", () => {
  for (const child of children.reverse()) if (running(child)) child.kill("SIGTERM");
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});
// A time-out of the test runner ends the test with a signal: clean up then
// too, once every child (the driver's program with it) has ended.
for (const signal of ["SIGTERM", "SIGINT"])
  process.on(signal, async () => {
    await Promise.all(children.reverse().map((child) => endChild(child)));
    process.exit(1);
  });

/**
 * Polls `test` (sync or async) until it gives a truthy value, and resolves
 * with it. A failing test is polled again (a page may be reloading), except
 * when a child it needs has ended. The time limit only ends a test that is
 * truly stuck; `describe` adds what the screen or page shows to the failure.
 */
export async function waitFor(what, test, timeoutMs = 60000, { intervalMs = 50, describe } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await test();
      if (last) return last;
    } catch (error) {
      if (error.childEnded) throw error;
      last = error.message;
    }
    if (Date.now() > deadline) {
      const shown = describe ? `; ${await Promise.resolve().then(describe).catch((error) => error.message)}` : "";
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})${shown}`);
    }
    await sleep(intervalMs);
  }
}

/**
 * Starts a child that belongs to the desktop (an X client, a bus); `ended()`
 * throws with its own words once it has ended, for example without a display.
 */
export function startClient(command, args, env, { stdio = ["ignore", "ignore", "pipe"], cwd } = {}) {
  const child = spawn(command, args, { env, stdio, cwd });
  children.push(child);
  let errors = "";
  child.stderr?.on("data", (chunk) => (errors += chunk));
  const ended = () => {
    if (running(child)) return;
    const error = new Error(`${command} ended with ${child.exitCode ?? child.signalCode}: ${errors.trim()}`);
    error.childEnded = true;
    throw error;
  };
  return { child, ended };
}

/** Resolves with the first whole line `child` writes to `stream` that passes `test`; rejects if it ends first. */
export function lineOf(child, test, stream = child.stdout) {
  return new Promise((resolve, reject) => {
    if (!running(child)) reject(new Error(`${child.spawnfile} ended with ${child.exitCode ?? child.signalCode}`));
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk;
      const line = text.split("\n").slice(0, -1).find(test);
      if (line !== undefined) resolve(line.trim());
    });
    child.on("exit", (code) => reject(new Error(`${child.spawnfile} ended with ${code}`)));
  });
}

// Xvfb picks a free display itself and writes its number to the given
// descriptor once it listens. It must not reset when its last client goes:
// a client connecting during a reset (openbox, while a probe has just
// disconnected) is dropped.
async function startXvfb(width, height) {
  const xvfb = startClient(
    "Xvfb",
    ["-displayfd", "3", "-noreset", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"],
    process.env,
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  const number = await lineOf(xvfb.child, (line) => /^\d+$/.test(line.trim()), xvfb.child.stdio[3]);
  // The first synthetic key on a fresh server switches its keyboard to the
  // test keyboard's map; a press that makes the switch may miss a global
  // shortcut's grab. One press no client sees makes it before any starts.
  spawnSync("xdotool", ["key", "shift"], { env: { ...process.env, DISPLAY: `:${number}` }, timeout: 30000 });
  return { display: `:${number}`, ...xvfb };
}

/** A session bus of the test's own, so nothing reaches the host's. */
async function startBus(folder) {
  const bus = startClient(
    "dbus-daemon",
    ["--session", "--nofork", "--nopidfile", `--address=unix:path=${folder}/bus`, "--print-address=1"],
    process.env,
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  return { address: await lineOf(bus.child, (line) => line.startsWith("unix:")), ...bus };
}

let theDesktop = null;
let readyDesktop = null;

// The window managers a desktop can run, as their commands. Both without a
// compositing manager: metacity's own would change how windows draw.
const WINDOW_MANAGERS = {
  openbox: ["openbox", "--sm-disable"],
  metacity: ["metacity", "--sm-disable", "--no-composite"],
};

/**
 * The test program's desktop: one Xvfb, a window manager on it (openbox
 * unless `windowManager` names another of WINDOW_MANAGERS; running before
 * the first window is made, so that it manages every window), and with
 * `bus` a private session bus; started on the first call, the same one
 * afterwards. `env` holds what every program on it needs; `ensureRunning()`
 * throws when the display or the window manager has ended, and every step
 * that needs them calls it first.
 */
export function startDesktop({ width = 1280, height = 800, bus = false, windowManager = "openbox" } = {}) {
  theDesktop ??= (async () => {
    const xvfb = await startXvfb(width, height);
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      // The tests' mode unless the caller chose ("0": WebKit's default).
      WEBKIT_DISABLE_COMPOSITING_MODE: process.env.WEBKIT_DISABLE_COMPOSITING_MODE ?? "1",
      ASAN_OPTIONS: "detect_leaks=0",
    };
    if (bus) env.DBUS_SESSION_BUS_ADDRESS = (await startBus(mkdtempFolder("qb-bus-"))).address;
    const [command, ...args] = WINDOW_MANAGERS[windowManager];
    const manager = startClient(command, args, env);
    const ensureRunning = () => {
      xvfb.ended();
      manager.ended();
    };
    // A window manager names its own window on the root once it manages the screen.
    await waitFor("the window manager to start", () => {
      ensureRunning();
      const check = spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8", timeout: 30000 });
      return /window id # 0x/.test(check.stdout ?? "");
    });
    readyDesktop = { display: xvfb.display, env, ensureRunning };
    return readyDesktop;
  })();
  return theDesktop;
}

function mkdtempFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  homes.push(folder);
  return folder;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// A program started with a home of makeHome() sends its requests to its
// compiled-in hosts (the update check at every page load) to a closed
// loopback port instead of the network; a test's loopback servers are
// reached directly.
const LOOPBACK_ONLY = {
  http_proxy: "http://127.0.0.1:9",
  https_proxy: "http://127.0.0.1:9",
  no_proxy: "127.0.0.1,localhost,::1",
};

/** A fresh home with the XDG folders pointing into it; removed at exit. */
export function makeHome() {
  const home = mkdtempFolder("qb-e2e-");
  const env = {
    ...LOOPBACK_ONLY,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return { home, env };
}

/** What /proc says of process `pid`, or null once it is gone. */
function processStat(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { state: fields[0], ppid: Number(fields[1]), start: fields[19], comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) };
}

/**
 * The process `pid` and every process below it, from /proc:
 * [{ pid, comm, start }], `start` telling it from a later process given
 * the same pid.
 */
export function processTree(pid) {
  const stats = new Map();
  for (const entry of readdirSync("/proc")) if (/^\d+$/.test(entry)) stats.set(Number(entry), processStat(entry));
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [child, stat] of stats) if (stat?.ppid === tree[i]) tree.push(child);
  return tree.map((p) => ({ pid: p, comm: stats.get(p)?.comm ?? "", start: stats.get(p)?.start }));
}

/** Whether a process of processTree() still runs: one ended (a zombie too) or whose pid a new process took does not. */
export function stillRuns({ pid, start }) {
  const stat = processStat(pid);
  return stat !== null && stat.state !== "Z" && stat.start === start;
}

/** Sends `signal` to the processes of `processes` that still run; one that ends meanwhile is as wanted. */
export function signalProcesses(processes, signal) {
  for (const entry of processes) {
    if (!stillRuns(entry)) continue;
    try {
      process.kill(entry.pid, signal);
    } catch (error) {
      if (error.code !== "ESRCH") throw error;
    }
  }
}

/** The command line of process `pid`, as /proc gives it. */
function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean).join(" ");
  } catch {
    return "(gone)";
  }
}

/**
 * Waits until none of `processes` runs, after sending them `signal` if
 * given. Not ending within `limitMs` is a failure: what still runs is
 * killed and waited for, so the run goes on, and the failure names it.
 */
export async function endProcesses(processes, { signal, what = "the processes to end", limitMs = 120000 } = {}) {
  const left = () => processes.filter(stillRuns);
  if (signal) signalProcesses(processes, signal);
  try {
    await waitFor(what, () => left().length === 0, limitMs);
  } catch {
    const stuck = left().map(({ pid }) => `${pid} (${commandLine(pid)})`);
    signalProcesses(processes, "SIGKILL");
    await waitFor(`${what}, killed`, () => left().length === 0);
    throw new Error(`timed out waiting for ${what}: still running after ${limitMs / 1000} s, then killed: ${stuck.join(", ")}`);
  }
}

/**
 * A desktop session ready for a test: the desktop (see startDesktop), a
 * driver started with the home's environment (the driver passes it on to
 * the program), a session in which the driver starts `app` with
 * --automation, resolved once a page of the app's own scheme is loaded;
 * with `skipFirstStart` the first-start welcome is done too (a benchmark's
 * floor names its own `browserName` and the scheme of its page). `homeEnv`
 * comes from makeHome(); a variable it gives as undefined is left out.
 * `quit()` ends the session, waits until the program is gone (one instance
 * of a home at a time; one that does not end fails it) and ends the driver.
 */
export async function openSession(
  webdriver,
  app,
  homeEnv,
  { skipFirstStart = false, browserName = "quillbeacon", pageScheme = "quillbeacon:" } = {},
) {
  const desktop = await startDesktop();
  desktop.ensureRunning();
  const env = { ...desktop.env, ...homeEnv };
  const port = await freePort();
  const server = startClient("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], env);
  await waitFor(`the driver on port ${port}`, async () => {
    server.ended();
    return (await fetch(`http://127.0.0.1:${port}/status`).catch(() => null))?.ok;
  });

  // The driver starts the program; a 2-core machine under the sanitizer is slow.
  const driver = await new webdriver.Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } })
    .build();
  await driver.manage().setTimeouts({ script: 60000, pageLoad: 120000 });
  await waitFor("the program's page", async () => (await driver.getCurrentUrl()).startsWith(pageScheme), 120000);
  if (skipFirstStart) await bypassFirstStart(driver);

  // The driver's answer waits for the program: one that does not end is
  // waited for through its processes, which have a limit, and the driver's
  // end then ends the answer too.
  const quit = async () => {
    const program = processTree(server.child.pid).slice(1);
    const answered = driver.quit().catch(() => {});
    try {
      await endProcesses(program, { what: "the program to end on quit" });
    } finally {
      await endChild(server.child);
      await answered;
    }
  };
  return { driver, env, quit };
}

/**
 * Runs `invoke` in the current page of `driver` and gives its reply or its
 * rejection, as JSON text so that the driver keeps the order of keys.
 */
export async function invokeInPage(driver, cmd, args) {
  return JSON.parse(
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__QUILLBEACON__.invoke(arguments[0], arguments[1]).then(
         (value) => done(JSON.stringify({ ok: true, value })),
         (error) => done(JSON.stringify({ ok: false, error })));`,
      cmd,
      args ?? {},
    ),
  );
}

/**
 * Named checks: each failure is reported and the run goes on; finish() exits.
 * `leaves` checks what every check must leave for the next, as the check's
 * last step, so that a check that leaves something else is the one that
 * fails (a check may name its own, or null when the next needs nothing of
 * it); after a failed check, `recover` brings that state back, so that one
 * fault reads as one failure.
 */
export function checks({ leaves, recover } = {}) {
  const results = [];
  const record = (name, error) => {
    results.push([name, error]);
    console.log(error ? `not ok - ${name}: ${error.message || error}` : `ok - ${name}`);
  };
  return {
    async check(name, body, { leaves: left = leaves } = {}) {
      try {
        await body();
        await left?.();
        record(name, null);
      } catch (error) {
        record(name, error);
        if (recover) await recover().catch((failure) => record(`the state for the next check, after "${name}"`, failure));
      }
    },
    finish() {
      const failed = results.filter(([, error]) => error).length;
      console.log(`${results.length - failed} passed, ${failed} failed`);
      process.exit(failed ? 1 : 0);
    },
  };
}

export function expectEqual(actual, expected) {
  const a = JSON.stringify(actual),
    e = JSON.stringify(expected);
  if (a !== e) throw new Error(`expected ${e}, got ${a}`);
}

// xdotool's pattern for a window's whole name.
const wholeName = (title) => `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

/** The id of the visible X window whose whole name is `title`, or "". */
export function findXWindow(env, title) {
  readyDesktop?.ensureRunning();
  // xdotool ends with an X error when a window goes while it walks the tree
  // (a window just closed): that search saw nothing, so it is made again.
  for (let attempt = 1; ; attempt++) {
    const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", wholeName(title)], {
      env,
      encoding: "utf8",
      timeout: 30000,
    });
    if (!found.stderr.includes("X Error") || attempt === 10) return found.stdout.trim().split("\n")[0];
  }
}

/**
 * Starts the application the user works in (xev, a window that names every
 * key press that reaches it) at `geometry`, and resolves with its X window
 * once the window manager shows it; `keysPressed` lists the keys pressed in
 * it so far, by their key names. A map request made while openbox is still
 * starting can be lost: the window then stays a child of the root, unmapped,
 * and is mapped again.
 */
export async function startOtherClient(env, { name = "the application in front", geometry = "+40+40" } = {}) {
  const client = startClient("xev", ["-name", name, "-geometry", geometry, "-event", "keyboard"], env, {
    stdio: ["ignore", "pipe", "pipe"],
  });
  // An event's first line names its type; a later one of a key event its key.
  const keysPressed = [];
  let text = "";
  let event = "";
  client.child.stdout.on("data", (chunk) => {
    const lines = (text + chunk).split("\n");
    text = lines.pop();
    for (const line of lines) {
      if (/^\S/.test(line)) event = line.split(" ")[0];
      const keyName = line.match(/\(keysym 0x[0-9a-f]+, (\S+)\)/)?.[1];
      if (keyName && event === "KeyPress") keysPressed.push(keyName);
    }
  });
  const madeWindow = () =>
    spawnSync("xdotool", ["search", "--name", wholeName(name)], { env, encoding: "utf8", timeout: 30000 }).stdout.trim().split("\n")[0];
  const window = await waitFor("the other client", () => {
    client.ended();
    const shown = findXWindow(env, name);
    if (shown) return shown;
    const made = madeWindow();
    const info = made ? spawnSync("xwininfo", ["-children", "-id", made], { env, encoding: "utf8", timeout: 30000 }).stdout : "";
    if (/Parent window id: .*\(the root window\)/.test(info)) spawnSync("xdotool", ["windowmap", made], { env, timeout: 30000 });
    return "";
  });
  return { window, keysPressed, ...client };
}

/**
 * Presses `keys`, the program's global shortcut, with `other` (from
 * startOtherClient) holding the focus, until the program has taken a press,
 * and resolves with what `shown` then gives. A press made before the
 * program has grabbed the keys reaches `other` instead: only then is it
 * made again, until `limitMs` have passed, which fails, saying the program
 * never took them. (A press the program took may show its window much
 * later on a loaded machine; a second one meanwhile would hide it again.)
 * `wait` is waitFor or a test's own form of it.
 */
export async function pressShortcutUntilTaken(env, other, keys, shown, { wait = waitFor, limitMs = 120000 } = {}) {
  const xdotool = (...args) => spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 30000 }).stdout.trim();
  const key = keys.split("+").at(-1);
  const deadline = Date.now() + limitMs;
  for (let presses = 1; ; presses++) {
    await wait("the other client to have the focus", () => {
      if (xdotool("getwindowfocus", "-f") === other.window) return true;
      xdotool("windowactivate", "--sync", other.window);
      return false;
    });
    const before = other.keysPressed.length;
    xdotool("key", "--clearmodifiers", keys);
    const outcome = await wait("the program to take the press, or the other client to get it", async () => {
      if (other.keysPressed.slice(before).includes(key)) return { taken: false };
      const value = await shown();
      return value && { taken: true, value };
    }, 120000);
    if (outcome.taken) return outcome.value;
    if (Date.now() > deadline)
      throw new Error(`the program never took the shortcut ${keys}: all ${presses} presses in ${limitMs / 1000} s reached the other client`);
  }
}

/**
 * Writes the X window (an id, or "root") as X shows it: on bare Xvfb
 * transparent pixels come out black.
 */
export function screenshotXWindow(env, windowId, file) {
  mkdirSync(join(file, ".."), { recursive: true });
  spawnSync("import", ["-window", windowId, file], { env, timeout: 30000 });
  if (!existsSync(file)) throw new Error(`import wrote no screenshot ${file}`);
  console.log(`screenshot: ${file}`);
}

/**
 * A screenshot once the X window has stopped changing (two shots alike in
 * their pixels), for a test that has no page to ask whether it has painted.
 */
export async function settledScreenshot(env, windowId, file) {
  const pixels = () => spawnSync("import", ["-window", windowId, "rgb:-"], { env, timeout: 30000, maxBuffer: 64 << 20 }).stdout;
  let last = pixels();
  await waitFor("the screen to settle", () => {
    const now = pixels();
    const same = now.length > 0 && now.equals(last);
    last = now;
    return same;
  });
  screenshotXWindow(env, windowId, file);
}

// GDK's own word on whether the screen is composited, as the program reads it.
const COMPOSITED = `import os, gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk
print(Gdk.Display.open(os.environ["DISPLAY"]).get_default_screen().is_composited())`;

/**
 * Starts a compositing manager (xcompmgr) and resolves once GDK sees the
 * screen composited; `stop()` ends it and resolves once GDK sees it gone.
 */
export async function startCompositor(env) {
  const composited = () => spawnSync("/usr/bin/python3", ["-c", COMPOSITED], { env, encoding: "utf8" }).stdout.trim() === "True";
  const compositor = startClient("xcompmgr", [], env);
  await waitFor("the compositing manager", () => (compositor.ended(), composited()));
  return {
    async stop() {
      compositor.child.kill("SIGTERM");
      await waitFor("the compositing manager to stop", () => !composited());
    },
  };
}

const CONFIG_FOLDER = "com.korvane.quillbeacon";

/** The settings the program of `homeEnv` (from makeHome) has stored, or {} before it has. */
export function storedSettings(homeEnv) {
  const file = join(homeEnv.XDG_CONFIG_HOME, CONFIG_FOLDER, "quillbeacon.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
}

/**
 * A first start as a user makes it, without the driver: the launcher
 * summoned (startDriverless's `summon` and `until`), the welcome's mode
 * chosen by real keys (Shift+Tab flips it, "Get Started" takes Enter), and
 * once stored, Shift+Tab in the launcher until `mode` is.
 */
export async function firstStartIn(mode, { summon, until, key, homeEnv }) {
  const stored = () => storedSettings(homeEnv).app_mode;
  await summon();
  await until("the welcome's choice stored", () => {
    if (stored()) return true;
    key(...(mode === "search" ? ["shift+Tab"] : []), "Return");
    return waitFor("the mode stored", stored, 3000).catch(() => false);
  }, 120000);
  await until(`${mode} mode`, () => {
    if (stored() === mode) return true;
    key("shift+Tab");
    return waitFor("the mode stored", () => stored() === mode, 3000).catch(() => false);
  });
}

/**
 * Writes prompt files (vault-relative path -> file text) into `<home>/vault`
 * and a settings file that makes it the vault, before the program starts.
 * The migration is marked as done, so the migration dialog stays closed.
 * Returns the vault folder.
 */
export function writeVault(home, files) {
  const vault = join(home, "vault");
  mkdirSync(vault, { recursive: true });
  for (const [path, text] of Object.entries(files)) writePromptFile(vault, path, text);
  const config = join(home, "config", CONFIG_FOLDER);
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "quillbeacon.json"), JSON.stringify({ vault_path: vault }));
  writeFileSync(join(config, ".migration_completed"), "");
  return vault;
}

export function writePromptFile(vault, path, text) {
  const file = join(vault, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
  return file;
}

/** A prompt file's text with a header. */
export const promptText = (title, body, extraHeader = "") =>
  `---\ntitle: ${JSON.stringify(title)}\n${extraHeader}---\n\n${body}`;

/**
 * Skips the first-start welcome: stores its completion flag in the page's
 * web storage and reloads the page; resolves once the new page has loaded.
 */
export async function bypassFirstStart(driver) {
  await driver.executeScript(`
    localStorage.setItem("quillbeacon.onboarding.completed", "true");
    window.__qbBeforeReload = true;
    location.reload();`);
  await waitFor(
    "the page to load again",
    () =>
      driver.executeScript(
        "return !window.__qbBeforeReload && document.readyState === 'complete' && !!document.querySelector('[data-view=launcher]')",
      ),
    120000,
  );
}

// The program's own word: a launcher it has shown may not be on the screen
// yet (the window manager maps it later).
const launcherShownByProgram = async (driver) =>
  (await invokeInPage(driver, "plugin:window|is_visible", { label: "main" })).value !== false;

// The page's open dialogs and menus by their role and title, and how many
// are closing.
const PAGE_LAYERS = `const all = [...document.querySelectorAll("[role=dialog], [role=alertdialog], [role=menu]")];
  return JSON.stringify({
    open: all.filter((layer) => layer.dataset.state !== "closed")
      .map((layer) => layer.getAttribute("role") + ": " + (layer.querySelector("h2")?.textContent ?? "")),
    closing: all.filter((layer) => layer.dataset.state === "closed").length,
  })`;

/**
 * Real input on the test's display (xdotool), the clipboard (xclip) and the
 * launcher's X window; a state a check finds wrong is saved to `out`.
 */
export function desktop(env, { out } = {}) {
  const x = (...args) => {
    readyDesktop?.ensureRunning();
    return spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 30000 }).stdout.trim();
  };
  const key = (...keys) => x("key", "--clearmodifiers", ...keys);
  const launcherWindow = () => findXWindow(env, "Quillbeacon");
  const activeWindow = () => x("getactivewindow");
  const pageLayers = async (driver) => JSON.parse(await driver.executeScript(PAGE_LAYERS));
  /**
   * Shows the launcher by its global shortcut (one press, made only while
   * X and the program, through `driver`'s page, both see it hidden: a
   * second press while the first one's window is still being mapped would
   * hide it again), until it is on the screen with the focus.
   */
  const summonLauncher = async (driver) => {
    if (!launcherWindow() && !(await launcherShownByProgram(driver))) key("alt+super+p");
    await waitFor("the shortcut to show the launcher, focused", () => {
      const launcher = launcherWindow();
      return launcher !== "" && activeWindow() === launcher;
    }, 120000);
  };
  let wrongStates = 0;
  // What the desktop shows, for a failure: the windows and the screen.
  const described = ({ launcher, shownByProgram, active, open, closing }) => {
    const named = (id) => `${id} ${JSON.stringify(x("getwindowname", id))}`;
    const windows = x("search", "--onlyvisible", "--name", ".").split("\n").filter(Boolean).map(named);
    let screen = "";
    if (out) {
      const file = join(out, `wrong-state-${++wrongStates}.png`);
      screenshotXWindow(env, "root", file);
      screen = `; screen in ${file}`;
    }
    return (
      `the launcher ${launcher || "hidden"} (the program: ${shownByProgram ? "shown" : "hidden"}), ` +
      `active ${active ? named(active) : "none"}, open ${JSON.stringify(open)}, closing ${closing}; ` +
      `windows shown: ${windows.join(", ")}${screen}`
    );
  };
  return {
    x,
    key,
    typeText: (text) => x("type", "--delay", "40", text),
    /** Puts `text` on the clipboard and pastes it with Ctrl+V (xdotool drops the first of some scripts' letters). */
    pasteText(text) {
      readyDesktop?.ensureRunning();
      // xclip stays behind to hold the selection: no output pipes for it to keep open.
      spawnSync("xclip", ["-selection", "clipboard", "-i"], { env, input: text, stdio: ["pipe", "ignore", "ignore"], timeout: 10000 });
      key("ctrl+v");
    },
    launcherWindow,
    activeWindow,
    clipboardText: () =>
      spawnSync("xclip", ["-selection", "clipboard", "-o"], { env, encoding: "utf8", timeout: 10000 }).stdout,
    /**
     * Brings the desktop to the launcher hidden (as X and the program, through
     * `driver`'s page, see it) and `otherWindow` in front.
     * The launcher hides once it loses the focus; the other client, mapped
     * after it, may have taken the focus already, and a hidden launcher
     * cannot be activated. Each look moves one step: the launcher in front,
     * then the other client.
     */
    async hideLauncherBehind(otherWindow, driver) {
      await waitFor("the launcher to hide with the other client in front", async () => {
        const launcher = launcherWindow();
        const active = activeWindow();
        if (!launcher && (await launcherShownByProgram(driver))) return false;
        if (!launcher) return active === otherWindow || (x("windowactivate", "--sync", otherWindow), false);
        x("windowactivate", "--sync", active === launcher ? otherWindow : launcher);
        return false;
      }, 120000);
    },
    summonLauncher,
    /**
     * Where a check starts, and what it leaves for the next: fails unless the
     * launcher is on the screen with the focus and no dialog or menu of its
     * page is open or closing, naming what it found instead. A focus still
     * on its way and layers still closing are waited for; a hidden launcher
     * or an open layer stays so. With `mode`, then switches to that mode.
     */
    async launcherWithNoDialog(driver, mode) {
      const look = async () => ({
        launcher: launcherWindow(),
        shownByProgram: await launcherShownByProgram(driver),
        active: activeWindow(),
        ...(await pageLayers(driver)),
      });
      const atRest = (now) => now.launcher !== "" && now.active === now.launcher && now.open.length === 0 && now.closing === 0;
      let seen;
      const timedOut = await waitFor("the launcher in front with no dialog or menu", async () => {
        seen = await look();
        const settled = (!seen.launcher && !seen.shownByProgram) || seen.open.length > 0;
        return atRest(seen) || settled;
      }).then(() => null, (error) => error);
      if (!seen) throw timedOut;
      if (!atRest(seen)) throw new Error(`not in front at rest: ${described(seen)}`);
      const modeShown = () => driver.executeScript("return document.querySelector('[data-view=launcher]')?.dataset.mode ?? null");
      if (mode && (await modeShown()) !== mode) {
        await driver.executeScript(`document.querySelector("[aria-label='Switch to ${mode} mode']").click()`);
        await waitFor(`${mode} mode`, async () => (await modeShown()) === mode);
      }
    },
    /**
     * After a failed check: brings the launcher to the front with no dialog
     * or menu of its page open, whatever that check left. One Escape at a
     * time, each once the page has taken the one before (an editor over
     * typed text asks first, and the next press discards).
     */
    async bringLauncherBack(driver) {
      if (!launcherWindow()) await summonLauncher(driver);
      if (activeWindow() !== launcherWindow()) x("windowactivate", "--sync", launcherWindow());
      // An Escape while a layer closes would reach what lies under it.
      const atRest = async () => {
        const now = await pageLayers(driver);
        return now.closing === 0 && JSON.stringify(now.open);
      };
      for (let presses = 0; ; presses++) {
        const before = await waitFor("the page's dialogs and menus to finish closing", atRest);
        if (before === "[]") break;
        if (presses === 5) throw new Error(`still open after five Escape presses: ${before}`);
        key("Escape");
        await waitFor("the Escape to be taken", async () => JSON.stringify((await pageLayers(driver)).open) !== before);
      }
      await waitFor("the launcher in front", () => launcherWindow() !== "" && activeWindow() === launcherWindow());
    },
  };
}

/**
 * The program started as a user starts it (hidden, no driver attached) in
 * `cwd`, after another client the user works in (`otherClient`, from
 * startOtherClient; its window `other`), which is in front. `until`
 * waits as `waitFor` does and ends at once, with the program's exit, when
 * the program has ended; one that times out saves the screen to `out` and
 * adds the windows, and what `describe` gives, to its failure. `summon`
 * shows the launcher by the global shortcut (see pressShortcutUntilTaken)
 * and waits until it has the focus.
 */
export async function startDriverless(app, env, cwd, { out, describe } = {}) {
  const { x } = desktop(env);
  const otherClient = await startOtherClient(env, { geometry: "+80+120" });
  const other = otherClient.window;
  x("windowactivate", "--sync", other);
  const program = startClient(app, ["--hidden"], env, { stdio: ["ignore", "ignore", "inherit"], cwd });
  const launcher = () => findXWindow(env, "Quillbeacon");
  let timeOuts = 0;
  const screenState = () => {
    const file = join(out, `timed-out-${++timeOuts}.png`);
    screenshotXWindow(env, "root", file);
    const shown = launcher();
    const geometry = shown ? x("getwindowgeometry", shown).replace(/\s+/g, " ") : "hidden";
    const page = describe ? `; ${describe()}` : "";
    return `launcher ${geometry}; active ${x("getactivewindow")}, other ${other}${page}; screen in ${file}`;
  };
  const until = (what, test, timeoutMs) => waitFor(what, () => (program.ended(), test()), timeoutMs, { describe: screenState });
  const summon = async () => {
    if (!launcher()) await pressShortcutUntilTaken(env, otherClient, "alt+super+p", launcher, { wait: until });
    await until("the launcher in front", () => launcher() && x("getactivewindow") === launcher(), 120000);
  };
  return { program, other, otherClient, until, launcher, summon };
}

/**
 * Once the page's toasts have come to rest: whether they all lie inside the
 * window, and the names of the controls they cover (buttons, switches,
 * selects, menu items and text fields not hidden behind a modal dialog; of a
 * text area, whose text starts at its top, only its upper half counts).
 */
export async function toastsInPlace(driver) {
  await waitFor("a toast at rest", () =>
    driver.executeScript(`const toasts = [...document.querySelectorAll("[data-sonner-toast][data-mounted=true]")];
      return toasts.length > 0 && toasts.every((toast) => toast.getAnimations({ subtree: true }).length === 0);`),
  );
  return JSON.parse(
    await driver.executeScript(`
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const covers = (toast, control) => {
      const box = control.getBoundingClientRect();
      const part = control.tagName === "TEXTAREA" ? { left: box.left, right: box.right, top: box.top, bottom: box.top + box.height / 2 } : box;
      return overlaps(toast, part);
    };
    const toasts = [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.getBoundingClientRect());
    const controls = [...document.querySelectorAll("button, input, textarea, [role=switch], [role=combobox], [role=menuitem]")]
      .filter((control) => !control.closest("[data-sonner-toast], [aria-hidden=true]") && control.getClientRects().length > 0);
    return JSON.stringify({
      inside: toasts.every((box) => box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth),
      covered: controls
        .filter((control) => toasts.some((box) => covers(box, control)))
        .map((control) => control.getAttribute("aria-label") || control.getAttribute("placeholder") || control.textContent.trim()),
    });`),
  );
}
