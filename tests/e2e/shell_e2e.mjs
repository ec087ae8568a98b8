// End-to-end test of the desktop program: starts its own Xvfb (a free
// display), openbox and WebKitWebDriver (a free port), lets the driver start
// the program with --automation in a fresh home, and checks the bridge and
// the main window through the page. Writes a screenshot to --out.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const SKIP = 77;
const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const app = arg("--app");
const out = arg("--out");

let webdriver;
try {
  webdriver = await import("selenium-webdriver");
} catch {
  console.log("skipped: selenium-webdriver is not installed (npm ci in tests/e2e)");
  process.exit(SKIP);
}
for (const tool of ["Xvfb", "openbox", "WebKitWebDriver"]) {
  if (spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0) {
    console.log(`skipped: ${tool} is not installed`);
    process.exit(SKIP);
  }
}

const children = [];
const home = mkdtempSync(join(tmpdir(), "qb-e2e-"));
const cleanup = () => {
  for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
};
process.on("exit", cleanup);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Xvfb picks a free display itself and writes its number to the given descriptor.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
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

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, null]);
    console.log(`ok - ${name}`);
  } catch (error) {
    results.push([name, error]);
    console.log(`not ok - ${name}: ${error.message ?? error}`);
  }
}
function expectEqual(actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) throw new Error(`expected ${e}, got ${a}`);
}

const display = await startXvfb();
const env = {
  ...process.env,
  DISPLAY: display,
  HOME: home,
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  XDG_RUNTIME_DIR: join(home, "runtime"),
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
  ASAN_OPTIONS: "detect_leaks=0",
};
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
children.push(spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" }));
const port = await freePort();
const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
children.push(driverProcess);
await waitForPort(port, 30000);

// The driver starts the program; a 2-core machine under the sanitizer is slow.
const driver = await new webdriver.Builder()
  .usingServer(`http://127.0.0.1:${port}`)
  .withCapabilities({ browserName: "quillbeacon", "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } })
  .build();

try {
  await driver.manage().setTimeouts({ script: 30000, pageLoad: 60000 });
  await driver.wait(async () => (await driver.getCurrentUrl()).startsWith("quillbeacon://"), 60000);
  await driver.wait(webdriver.until.elementTextContains(driver.findElement(webdriver.By.id("status")), "ready"), 30000);

  // Runs `invoke` in the page and reports its reply or its rejection, as
  // JSON text so that the driver keeps the order of keys.
  const invoke = async (cmd, args) =>
    JSON.parse(
      await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUILLBEACON__.invoke(arguments[0], arguments[1]).then(
           (value) => done(JSON.stringify({ ok: true, value })),
           (error) => done(JSON.stringify({ ok: false, error })));`,
        cmd,
        args ?? {},
      ),
    );

  await check("the page runs in a secure context of the app's own scheme", async () => {
    expectEqual(await driver.executeScript("return [window.isSecureContext, window.__QUILLBEACON__.label];"), [true, "main"]);
  });
  await check("an application command answers through the bridge", async () => {
    expectEqual(await invoke("echo", { zeta: 1, alpha: "two" }), { ok: true, value: { label: "main", args: { zeta: 1, alpha: "two" } } });
    expectEqual(await invoke("no_such_command"), { ok: false, error: "Command no_such_command not found" });
  });
  await check("a granted plugin command answers", async () => {
    expectEqual(await invoke("plugin:app|version"), { ok: true, value: "1.2.1" });
  });
  await check("a plugin command that is not granted is refused", async () => {
    expectEqual(await invoke("plugin:window|close"), { ok: false, error: "Command plugin:window|close not allowed by ACL" });
    expectEqual(await invoke("plugin:clipboard-manager|read_text"), {
      ok: false,
      error: "Command plugin:clipboard-manager|read_text not allowed by ACL",
    });
  });
  const logicalSize = async () => {
    const size = await invoke("plugin:window|inner_size");
    const scale = await invoke("plugin:window|scale_factor");
    return { width: size.value.width / scale.value, height: size.value.height / scale.value };
  };
  await check("main reports 720 x 680", async () => {
    expectEqual(await logicalSize(), { width: 720, height: 680 });
  });
  await check("main cannot be made smaller than 400 x 200", async () => {
    expectEqual(await invoke("plugin:window|set_size", { width: 100, height: 50, unit: "logical" }), { ok: true, value: null });
    let size;
    for (let i = 0; i < 50; i++) {
      await sleep(100);
      size = await logicalSize();
      if (size.width !== 720) break;
    }
    expectEqual(size, { width: 400, height: 200 });
    await invoke("plugin:window|set_size", { width: 720, height: 680, unit: "logical" });
  });
  await check("an inline script is refused by the policy", async () => {
    const ran = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.inlineRan = false;
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true;";
      document.head.appendChild(script);
      setTimeout(() => done(window.inlineRan), 200);`);
    expectEqual(ran, false);
  });

  await sleep(300);
  mkdirSync(out, { recursive: true });
  // The window as X shows it (on bare Xvfb transparent pixels come out black),
  // and the whole screen around it.
  const shot = join(out, "main-window.png");
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Quillbeacon$"], { env, encoding: "utf8" });
  const windowId = found.stdout.trim().split("\n")[0];
  await check("a screenshot of the window is written", async () => {
    if (!windowId) throw new Error("the main window is not on the screen");
    spawnSync("import", ["-window", windowId, shot], { env });
    if (!existsSync(shot)) throw new Error("import wrote no screenshot");
    console.log(`screenshot: ${shot}`);
  });
  spawnSync("import", ["-window", "root", join(out, "screen.png")], { env });
} finally {
  await driver.quit().catch(() => {});
}

const failed = results.filter(([, error]) => error).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
