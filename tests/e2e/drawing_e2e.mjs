// End-to-end test of how the real program draws, started as a user starts it
// (no driver, no WebKit variable): on a machine without a GPU its web process
// runs no compositor and no software-GL threads; with one of WebKit's own
// variables set the user's choice stands (WEBKIT_DISABLE_COMPOSITING_MODE=0:
// WebKit's default, composited). The state is read from the web process's
// threads in /proc once the page has drawn itself, and again after the page
// reloads (a composited reload left the window black for seconds while
// software GL compiled its shaders). Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import {
  argument,
  checks,
  endChild,
  findXWindow,
  makeHome,
  processTree,
  screenshotXWindow,
  SKIP,
  settledScreenshot,
  startClient,
  startDesktop,
  waitFor,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
if (existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"))) {
  console.log("skipped: this machine has a render node; its renderer decides");
  process.exit(SKIP);
}

const { env: desktopEnv } = await startDesktop();

/**
 * A loopback proxy that answers no one and counts the connections made to it:
 * every page load checks for an update through it, so the count is the number
 * of pages that have loaded.
 */
async function startCountingProxy() {
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = `http://127.0.0.1:${server.address().port}`;
  return { env: { http_proxy: address, https_proxy: address }, pagesLoaded: () => connections, close: () => server.close() };
}
const proxy = await startCountingProxy();

/** Starts the program with `variable` as WEBKIT_DISABLE_COMPOSITING_MODE (undefined: unset) in a fresh home. */
async function startProgram(variable) {
  const { env: homeEnv } = makeHome();
  const env = { ...desktopEnv, ...homeEnv, ...proxy.env, WEBKIT_DISABLE_COMPOSITING_MODE: variable };
  const { child, ended } = startClient(app, [], env);
  const launcher = await waitFor("the launcher window", () => (ended(), findXWindow(env, "Quillbeacon")), 120000);
  const webProcess = await waitFor(
    "the web process",
    () => processTree(child.pid).find(({ comm }) => comm.startsWith("WebKitWebProces"))?.pid,
    120000,
  );
  return { child, env, launcher, webProcess };
}

/**
 * Ends the program and waits until its window is gone: the next program's
 * window is found by its title, which this one's shares.
 */
async function stopProgram({ child, env }) {
  await endChild(child);
  await waitFor("its window to go", () => findXWindow(env, "Quillbeacon") === "", 60000);
}

/** Whether the window shows more than its black background: the page has drawn. */
const pageDrawn = (env, window) =>
  spawnSync("import", ["-window", window, "rgb:-"], { env, timeout: 30000, maxBuffer: 64 << 20 }).stdout?.some(
    (byte) => byte > 64,
  );

/** Thread names of a process (the kernel keeps 15 characters; WebKit cuts long names at the front). */
const threadNames = (pid) =>
  readdirSync(`/proc/${pid}/task`).flatMap((task) => {
    try {
      return [readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim()];
    } catch {
      return []; // the thread has ended
    }
  });
const drawingThreads = (pid) => threadNames(pid).filter((name) => /Compositor|llvmpipe/.test(name));

const { check, finish } = checks();

await check("without a GPU and without WebKit variables, the web process draws without a compositor or software GL", async () => {
  const program = await startProgram(undefined);
  try {
    await waitFor("the page drawn", () => pageDrawn(program.env, program.launcher), 120000);
    await settledScreenshot(program.env, program.launcher, join(out, "no-variable.png"));
    const threads = drawingThreads(program.webProcess);
    if (threads.length > 0) throw new Error(`drawing threads: ${threads.join(", ")}`);

    // The page's reload key, as "Refresh App" reloads it.
    const loaded = await waitFor("the first page's update check", () => proxy.pagesLoaded() > 0 && proxy.pagesLoaded(), 120000);
    spawnSync("xdotool", ["windowactivate", "--sync", program.launcher], { env: program.env, timeout: 30000 });
    spawnSync("xdotool", ["key", "--clearmodifiers", "ctrl+r"], { env: program.env, timeout: 30000 });
    await waitFor("the reloaded page's update check", () => proxy.pagesLoaded() > loaded, 120000);
    await waitFor("the reloaded page drawn", () => pageDrawn(program.env, program.launcher), 120000);
    await settledScreenshot(program.env, program.launcher, join(out, "no-variable-reloaded.png"));
    const threadsAfterReload = drawingThreads(program.webProcess);
    if (threadsAfterReload.length > 0) throw new Error(`drawing threads after the reload: ${threadsAfterReload.join(", ")}`);
  } finally {
    await stopProgram(program);
  }
});

await check("WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps WebKit's default: composited, here with software GL", async () => {
  const program = await startProgram("0");
  try {
    await waitFor("the page drawn", () => pageDrawn(program.env, program.launcher), 120000);
    await waitFor("a compositor thread", () => drawingThreads(program.webProcess).some((name) => /Compositor/.test(name)));
    screenshotXWindow(program.env, program.launcher, join(out, "webkit-default.png"));
  } finally {
    await stopProgram(program);
  }
});

proxy.close();
finish();
