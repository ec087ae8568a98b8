// End-to-end test of the launcher as the user meets it: the real program on
// its own Xvfb with openbox, a private session bus with a tray host, and a
// fresh home. Real key presses (xdotool) drive the global shortcut; another
// X client stands for the application the user works in. Screenshots go to
// --out. (Xvfb has one RandR output, so GDK sees one monitor: the choice
// between monitors is left to the headless tests.)
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  expectEqual,
  findXWindow,
  makeHome,
  screenshotXWindow,
  SKIP,
  sleep,
  startClient,
  startXvfb,
  startWindowManager,
} from "./harness.mjs";

const app = argument("--app");
const trayHost = argument("--tray-host");
const out = argument("--out");
const SHORTCUT_KEYS = "alt+super+p"; // the default "Option+Command+P"

for (const tool of ["Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xmessage", "dbus-daemon", "/usr/bin/python3", "import"]) {
  if (spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0) {
    console.log(`skipped: ${tool} is not installed`);
    process.exit(SKIP);
  }
}

const children = [];
process.on("exit", () => {
  for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGTERM");
});
const started = (child) => (children.push(child), child);

// Resolves with the first line `child` writes that passes `test`.
function lineOf(child, test) {
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const line = text.split("\n").find(test);
      if (line !== undefined) resolve(line.trim());
    });
    child.on("exit", (code) => reject(new Error(`${child.spawnfile} ended with ${code}`)));
  });
}

const { home, env: homeEnv } = makeHome();
const display = await startXvfb(1600, 1000);
// A session bus of the test's own, so nothing reaches the host's.
const bus = started(
  spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", `--address=unix:path=${home}/bus`, "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  }),
);
const env = {
  ...process.env,
  ...homeEnv,
  DISPLAY: display,
  DBUS_SESSION_BUS_ADDRESS: await lineOf(bus, (line) => line.startsWith("unix:")),
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
  ASAN_OPTIONS: "detect_leaks=0",
};
const x = (tool, ...args) => spawnSync(tool, args, { env, encoding: "utf8" });
await startWindowManager(env);
// The desktop's tray, where the launcher's icon registers.
const tray = started(spawn("/usr/bin/python3", [trayHost], { env, stdio: ["pipe", "pipe", "inherit"] }));
await lineOf(tray, (line) => line === "ready");

async function until(what, test, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const visibleWindow = (name) => findXWindow(env, name);
const activeWindow = () => x("xdotool", "getactivewindow").stdout.trim();
function geometry(id) {
  const text = x("xdotool", "getwindowgeometry", id).stdout;
  const [, px, py] = text.match(/Position: (-?\d+),(-?\d+)/);
  const [, w, h] = text.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(px), y: Number(py), width: Number(w), height: Number(h) };
}
const rootNumbers = (property) => (x("xprop", "-root", property).stdout.match(/0x[0-9a-f]+|\d+/g) ?? []).map(Number);
const topmostClient = () => String(rootNumbers("_NET_CLIENT_LIST_STACKING").at(-1));
const settings = () => {
  const file = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
};
const pressShortcut = () => x("xdotool", "key", SHORTCUT_KEYS);
// After a moment, so the page has painted the newly shown window.
const shot = async (name) => {
  await sleep(700);
  screenshotXWindow(env, "root", join(out, `${name}.png`));
};

// The application the user works in, in front when the launcher is summoned.
const xmessage = startClient("xmessage", ["-geometry", "+80+120", "the application in front"], env);
const other = await until("the other client", () => (xmessage.ended(), visibleWindow("xmessage")));
x("xdotool", "windowactivate", "--sync", other);

const registered = lineOf(tray, (line) => line.startsWith("registered "));
const launcher = started(spawn(app, ["--hidden"], { env, cwd: home, stdio: ["ignore", "inherit", "inherit"] }));
const { check, finish } = checks();
let main = "";

// Presses before the setup has grabbed the keys do nothing, so the first
// show is retried; a later press toggles at once.
async function showByShortcut(firstTime = false) {
  const deadline = Date.now() + 60000;
  do {
    pressShortcut();
    main = await until("the launcher to be shown", () => visibleWindow("Quillbeacon"), firstTime ? 3000 : 10000).catch(
      () => "",
    );
    if (main) return;
  } while (firstTime && Date.now() < deadline);
  throw new Error("the shortcut did not show the launcher");
}
async function hideByShortcut() {
  pressShortcut();
  await until("the launcher to be hidden", () => !visibleWindow("Quillbeacon"), 10000);
}

await check("started with --hidden, the launcher stays hidden", async () => {
  expectEqual(await registered, "registered Quillbeacon");
  await until("the settings to be written", settings);
  await sleep(1500);
  if (visibleWindow("Quillbeacon")) throw new Error("the launcher was shown");
  expectEqual(activeWindow(), other);
  await shot("started-hidden");
});

await check("the shortcut shows the launcher centred under the pointer, focused and above the other client", async () => {
  x("xdotool", "mousemove", "1200", "500");
  await showByShortcut(true);
  await until("the launcher to get the focus", () => activeWindow() === main, 10000);
  const [wx, wy, ww, wh] = rootNumbers("_NET_WORKAREA");
  const shown = geometry(main);
  expectEqual([shown.width, shown.height], [720, 680]);
  expectEqual([shown.x, shown.y], [wx + Math.round((ww - 720) / 2), wy + Math.round((wh - 680) / 2)]);
  expectEqual(topmostClient(), main);
  await shot("shown");
});

await check("the same key hides it and the other client is active again", async () => {
  await hideByShortcut();
  await until("the other client to be active", () => activeWindow() === other, 10000);
});

await check("a moved launcher is remembered for its monitor and shown there next time", async () => {
  await showByShortcut();
  const moved = { x: 700, y: 90 };
  x("xdotool", "windowmove", "--sync", main, String(moved.x), String(moved.y));
  await until("the position to be saved", () => {
    const positions = Object.values(settings()?.window_positions ?? {}); // [x, y] by monitor
    return positions.length === 1 && positions[0][0] === moved.x && positions[0][1] === moved.y;
  }, 10000).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(settings())} after a move to ${JSON.stringify(geometry(main))}`);
  });
  await hideByShortcut();
  await showByShortcut();
  const shown = geometry(main);
  expectEqual([shown.x, shown.y], [moved.x, moved.y]);
  await shot("shown-where-moved");
  await hideByShortcut();
});

// A later launch hands its arguments over before it opens a display, so it
// ends with success even with one it cannot open.
for (const [what, display] of [
  ["its own display", env.DISPLAY],
  ["a display it cannot open", ":nonexistent"],
]) {
  await check(`a second launch with ${what} shows the running launcher, focused, and ends`, async () => {
    const second = spawnSync(app, [], { env: { ...env, DISPLAY: display }, cwd: home, encoding: "utf8", timeout: 60000 });
    expectEqual([second.status, second.stdout, second.stderr], [0, "", ""]);
    main = await until("the launcher to be shown", () => visibleWindow("Quillbeacon"), 10000);
    await until("the launcher to get the focus", () => activeWindow() === main, 10000);
    if (launcher.exitCode !== null) throw new Error(`the first instance ended with ${launcher.exitCode}`);
    await shot(`shown-by-a-second-launch-with-${display === env.DISPLAY ? "its-display" : "no-display"}`);
    await hideByShortcut();
  });
}

finish();
