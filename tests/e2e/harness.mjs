// What every end-to-end test of the desktop program needs: its own Xvfb (a
// free display), openbox, WebKitWebDriver (a free port) and a fresh home;
// a session in which the driver starts the program with --automation; the
// bridge call from the page; named checks; screenshots. Everything started
// here ends with the process, and the home is removed.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

export const SKIP = 77;

export const argument = (name) => process.argv[process.argv.indexOf(name) + 1];
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** selenium-webdriver, once the tools are known to be there; exits "skipped" otherwise. */
export async function requireTools(tools = []) {
  let webdriver;
  try {
    webdriver = await import("selenium-webdriver");
  } catch {
    console.log("skipped: selenium-webdriver is not installed (npm ci in tests/e2e)");
    process.exit(SKIP);
  }
  for (const tool of ["Xvfb", "openbox", "WebKitWebDriver", ...tools]) {
    if (spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0) {
      console.log(`skipped: ${tool} is not installed`);
      process.exit(SKIP);
    }
  }
  return webdriver;
}

const children = [];
const homes = [];
const stopChildren = () => {
  for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGTERM");
  children.length = 0;
};
process.on("exit", () => {
  stopChildren();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});
// A time-out of the test runner ends the test with a signal: clean up then
// too, once the program (the driver's child) has had a moment to end.
for (const signal of ["SIGTERM", "SIGINT"])
  process.on(signal, () => {
    stopChildren();
    setTimeout(() => process.exit(1), 1000);
  });

// Xvfb picks a free display itself and writes its number to the given descriptor.
export function startXvfb(width = 1280, height = 800) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    children.push(xvfb);
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
    setTimeout(() => reject(new Error("Xvfb did not start")), 30000);
  });
}

/**
 * Starts openbox on `env.DISPLAY` and resolves once it runs: it names its own
 * window on the root. A client mapped before that is adopted while the
 * manager starts, and may be left unmapped. A manager that ends says why.
 */
export async function startWindowManager(env, timeoutMs = 60000) {
  const manager = startClient("openbox", ["--sm-disable"], env);
  const deadline = Date.now() + timeoutMs;
  while (!/window id # 0x/.test(spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8" }).stdout ?? "")) {
    manager.ended();
    if (Date.now() > deadline) throw new Error("the window manager did not start");
    await sleep(50);
  }
}

/**
 * Starts a plain X client (an application the user works in); a client that
 * ends, for example without a display, throws with its own words.
 */
export function startClient(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  children.push(child);
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const ended = () => {
    if (child.exitCode !== null || child.signalCode !== null)
      throw new Error(`${command} ended with ${child.exitCode ?? child.signalCode}: ${errors.trim()}`);
  };
  return { child, ended };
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

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {}
    await sleep(100);
  }
  throw new Error(`nothing answers on port ${port}`);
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
  const home = mkdtempSync(join(tmpdir(), "qb-e2e-"));
  homes.push(home);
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

/**
 * Starts the display, the window manager and the driver, then a session in
 * which the driver starts `app`; resolves once a page of the app's own
 * scheme is loaded. `homeEnv` comes from makeHome().
 */
export async function startSession(webdriver, app, homeEnv) {
  const display = await startXvfb();
  const env = {
    ...process.env,
    ...homeEnv,
    DISPLAY: display,
    // The tests' mode unless the caller chose ("0": WebKit's default).
    WEBKIT_DISABLE_COMPOSITING_MODE: process.env.WEBKIT_DISABLE_COMPOSITING_MODE ?? "1",
    ASAN_OPTIONS: "detect_leaks=0",
  };
  await startWindowManager(env);
  const port = await freePort();
  children.push(spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" }));
  await waitForPort(port, 30000);

  // The driver starts the program; a 2-core machine under the sanitizer is slow.
  const driver = await new webdriver.Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "quillbeacon", "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } })
    .build();
  await driver.manage().setTimeouts({ script: 30000, pageLoad: 60000 });
  await driver.wait(async () => (await driver.getCurrentUrl()).startsWith("quillbeacon://"), 60000);
  return { driver, env };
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

/** Named checks: each failure is reported and the run goes on; finish() exits. */
export function checks() {
  const results = [];
  return {
    async check(name, body) {
      try {
        await body();
        results.push([name, null]);
        console.log(`ok - ${name}`);
      } catch (error) {
        results.push([name, error]);
        console.log(`not ok - ${name}: ${error.message || error}`);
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

/** The id of the visible X window whose whole name is `title`, or "". */
export function findXWindow(env, title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  // xdotool ends with an X error when a window goes while it walks the tree
  // (a window just closed): that search saw nothing, so it is made again.
  for (let attempt = 1; ; attempt++) {
    const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${escaped}$`], {
      env,
      encoding: "utf8",
      timeout: 30000,
    });
    if (!found.stderr.includes("X Error") || attempt === 10) return found.stdout.trim().split("\n")[0];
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

const CONFIG_FOLDER = "com.korvane.quillbeacon";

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
  await driver.wait(
    () =>
      driver
        .executeScript(
          "return !window.__qbBeforeReload && document.readyState === 'complete' && !!document.querySelector('[data-view=launcher]')",
        )
        .catch(() => false),
    60000,
  );
}

/** Polls `test` (sync or async) until it gives a truthy value, and resolves with it. */
export async function waitFor(what, test, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await test();
      if (last) return last;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(100);
  }
}

/** Real input on the test's display (xdotool), the clipboard (xclip) and the launcher's X window. */
export function desktop(env) {
  const x = (...args) => spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 30000 }).stdout.trim();
  const key = (...keys) => x("key", "--clearmodifiers", ...keys);
  const launcherWindow = () => findXWindow(env, "Quillbeacon");
  const activeWindow = () => x("getactivewindow");
  return {
    x,
    key,
    typeText: (text) => x("type", "--delay", "40", text),
    launcherWindow,
    activeWindow,
    clipboardText: () =>
      spawnSync("xclip", ["-selection", "clipboard", "-o"], { env, encoding: "utf8", timeout: 10000 }).stdout,
    /** Shows the launcher by its global shortcut; presses before the keys are grabbed do nothing. */
    async summonLauncher() {
      await waitFor("the shortcut to show the launcher", async () => {
        if (!launcherWindow()) key("alt+super+p");
        return (await waitFor("the window", launcherWindow, 3000).catch(() => "")) !== "";
      }, 60000);
      await waitFor("the launcher to be active", () => activeWindow() === launcherWindow(), 10000);
    },
  };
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
