// End-to-end test of the launcher as the user meets it: the real program on
// its own Xvfb with openbox, a private session bus with a tray host, and a
// fresh home. Real key presses (xdotool) drive the global shortcut; another
// X client stands for the application the user works in; a start that
// fails shows its message until it is closed. Screenshots go to
// --out. (Xvfb has one RandR output, so GDK sees one monitor: the choice
// between monitors is left to the headless tests.)
import { spawnSync } from "node:child_process";
import { createServer } from "node:net";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import {
  argument,
  checks,
  endChild,
  expectEqual,
  findXWindow,
  lineOf,
  makeHome,
  pressShortcutUntilTaken,
  requireDesktopTools,
  settledScreenshot,
  startClient,
  startDesktop,
  startOtherClient,
  waitFor,
} from "./harness.mjs";

const app = argument("--app");
const trayHost = argument("--tray-host");
const out = argument("--out");
const SHORTCUT_KEYS = "alt+super+p"; // the default "Option+Command+P"

requireDesktopTools(["xdotool", "xprop", "xwininfo", "xev", "dbus-daemon", "/usr/bin/python3", "import", "convert", "display"]);

const { home, env: homeEnv } = makeHome();
const desktop = await startDesktop({ width: 1600, height: 1000, bus: true });
// The page's update check, about two seconds after it has loaded, is its
// request through this proxy (answered with a closed connection): the sign
// that the program has started in full.
let updateCheckAsked;
const updateCheck = new Promise((resolve) => (updateCheckAsked = resolve));
const proxy = createServer((socket) => (updateCheckAsked(), socket.destroy()));
await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
proxy.unref();
const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
const env = { ...desktop.env, ...homeEnv, http_proxy: proxyUrl, https_proxy: proxyUrl };
const x = (tool, ...args) => (desktop.ensureRunning(), spawnSync(tool, args, { env, encoding: "utf8" }));
// The desktop's tray, where the launcher's icon registers.
const tray = startClient("/usr/bin/python3", [trayHost], env, { stdio: ["pipe", "pipe", "inherit"] }).child;
await lineOf(tray, (line) => line === "ready");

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
// Once the page has painted the newly shown window.
const shot = (name) => settledScreenshot(env, "root", join(out, `${name}.png`));

// A wallpaper, so the screenshots show where a window ends: without a
// compositing manager a transparent pixel comes out black.
const wallpaper = join(home, "wallpaper.png");
x("convert", "-size", "1600x1000", "gradient:#3a6ea5-#c89850", wallpaper);
x("display", "-window", "root", wallpaper);
// The colour X shows at a point of the screen, as "r,g,b".
const pixel = (px, py) =>
  x("convert", `x:root[1x1+${px}+${py}]`, "-depth", "8", "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:").stdout.trim();

// The application the user works in, in front when the launcher is summoned.
const otherClient = await startOtherClient(env, { geometry: "+80+120" });
const other = otherClient.window;
x("xdotool", "windowactivate", "--sync", other);

const registered = lineOf(tray, (line) => line.startsWith("registered "));
const launcher = startClient(app, ["--hidden"], env, { stdio: ["ignore", "inherit", "inherit"], cwd: home }).child;
const { check, finish } = checks();
let main = "";

// A press before the setup has grabbed the keys reaches the other client
// instead, so the first show presses until the program has taken one; a
// later press shows it at once.
async function showByShortcut(firstTime = false) {
  const shown = () => visibleWindow("Quillbeacon");
  if (firstTime) {
    main = await pressShortcutUntilTaken(env, otherClient, SHORTCUT_KEYS, shown);
    return;
  }
  pressShortcut();
  main = await waitFor("the shortcut to show the launcher", shown);
}
// A hide gives the focus back to the other client; a show before that has
// happened would be undone by it.
async function hideByShortcut() {
  pressShortcut();
  await waitFor("the launcher to be hidden", () => !visibleWindow("Quillbeacon"));
  await waitFor("the focus to be given back", () => activeWindow() === other);
}

const SETTINGS = "Quillbeacon · Settings";
/**
 * No settings window and the launcher hidden, the other client in front,
 * whatever a failed check left: where a check that shows the launcher starts.
 */
async function fromHidden() {
  const settingsWindow = visibleWindow(SETTINGS);
  if (settingsWindow) {
    x("xdotool", "windowactivate", "--sync", settingsWindow);
    x("xdotool", "key", "alt+F4");
    await waitFor("the settings window to close", () => !visibleWindow(SETTINGS));
  }
  if (visibleWindow("Quillbeacon")) {
    await waitFor("the launcher to have the focus", () => activeWindow() === visibleWindow("Quillbeacon"));
    await hideByShortcut();
  }
}

// The status `child` ends with.
async function exitStatus(child) {
  await waitFor("the program to end", () => child.exitCode !== null || child.signalCode !== null);
  return child.exitCode ?? child.signalCode;
}

await check("started with --hidden, the launcher stays hidden", async () => {
  expectEqual(await registered, "registered Quillbeacon");
  await waitFor("the settings to be written", settings);
  await updateCheck;
  if (visibleWindow("Quillbeacon")) throw new Error("the launcher was shown");
  expectEqual(activeWindow(), other);
  await shot("started-hidden");
});

await check("the shortcut shows the launcher centred under the pointer, focused and above the other client", async () => {
  x("xdotool", "mousemove", "1200", "500");
  await showByShortcut(true);
  await waitFor("the launcher to get the focus", () => activeWindow() === main);
  const [wx, wy, ww, wh] = rootNumbers("_NET_WORKAREA");
  const shown = geometry(main);
  expectEqual([shown.width, shown.height], [720, 680]);
  expectEqual([shown.x, shown.y], [wx + Math.round((ww - 720) / 2), wy + Math.round((wh - 680) / 2)]);
  expectEqual(topmostClient(), main);
  await shot("shown");
  // Nothing composites here: the surface fills the window, square and
  // opaque, its 1 px border at each corner (no black transparent corner).
  const corners = [
    [shown.x, shown.y],
    [shown.x + shown.width - 1, shown.y],
    [shown.x, shown.y + shown.height - 1],
    [shown.x + shown.width - 1, shown.y + shown.height - 1],
  ].map(([px, py]) => pixel(px, py));
  // (Grey over the coloured wallpaper, also under the dialog's dimming.)
  const border = corners[0];
  const [r, g, b] = border.split(",").map(Number);
  if (!(r === g && g === b && r > 30 && r < 90)) throw new Error(`the corners read ${corners.join(" ")}`);
  expectEqual(corners, [border, border, border, border]);
});

await check("the same key hides it and the other client is active again", async () => {
  if (!visibleWindow("Quillbeacon")) await showByShortcut();
  await hideByShortcut();
  await waitFor("the other client to be active", () => activeWindow() === other);
});

await check("a moved launcher is remembered for its monitor and shown there next time", async () => {
  await fromHidden();
  await showByShortcut();
  const moved = { x: 700, y: 90 };
  x("xdotool", "windowmove", "--sync", main, String(moved.x), String(moved.y));
  await waitFor("the position to be saved", () => {
    const positions = Object.values(settings()?.window_positions ?? {}); // [x, y] by monitor
    return positions.length === 1 && positions[0][0] === moved.x && positions[0][1] === moved.y;
  }, 60000).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(settings())} after a move to ${JSON.stringify(geometry(main))}`);
  });
  await hideByShortcut();
  await showByShortcut();
  const shown = geometry(main);
  expectEqual([shown.x, shown.y], [moved.x, moved.y]);
  await shot("shown-where-moved");
  await hideByShortcut();
});

// The settings window, opened from the focused launcher by its menu key.
async function openSettingsFromLauncher() {
  await waitFor("the launcher to have the focus", () => activeWindow() === main);
  x("xdotool", "key", "ctrl+comma");
  const settingsWindow = await waitFor("the settings window", () => visibleWindow(SETTINGS));
  await waitFor("the settings window to have the focus", () => activeWindow() === settingsWindow);
  return settingsWindow;
}

// (The page's own closes, Escape among them, are the settings test's.)
await check("closing the settings window by the window manager's close gives the focus back to the shown launcher", async () => {
  await fromHidden();
  await showByShortcut();
  await openSettingsFromLauncher();
  x("xdotool", "key", "alt+F4");
  await waitFor("the settings window to close", () => !visibleWindow(SETTINGS));
  await waitFor("the launcher to get the focus", () => activeWindow() === main);
  await shot("settings-closed");
  // So the next press hides it, and the focus goes where it was before.
  await hideByShortcut();
});

await check("with the settings window open, every press of the shortcut acts", async () => {
  await fromHidden();
  await showByShortcut();
  const settingsWindow = await openSettingsFromLauncher();
  // The launcher stays shown behind the settings window, which covers it.
  if (!visibleWindow("Quillbeacon")) throw new Error("the launcher hid when the settings window took the focus");
  pressShortcut();
  await waitFor("the press to bring the launcher forward, focused", () => activeWindow() === main);
  expectEqual(topmostClient(), main);
  await shot("launcher-over-settings");
  pressShortcut();
  await waitFor("the next press to hide it", () => !visibleWindow("Quillbeacon"));
  await waitFor("the focus to go back to the settings window", () => activeWindow() === settingsWindow);
  // Hidden, with the settings window in front: one press shows it.
  pressShortcut();
  await waitFor("one press to show the launcher", () => visibleWindow("Quillbeacon"));
  await waitFor("the launcher to get the focus", () => activeWindow() === main);
  x("xdotool", "key", "ctrl+comma");
  await waitFor("the settings window to have the focus", () => activeWindow() === settingsWindow);
  x("xdotool", "key", "alt+F4");
  await waitFor("the settings window to close", () => !visibleWindow(SETTINGS));
  await waitFor("the launcher to get the focus", () => activeWindow() === main);
  await hideByShortcut();
});

// A later launch hands its arguments over before it opens a display, so it
// ends with success even with one it cannot open; and before it loads the
// full program, so also from a copy of the program that has no full
// program beside it.
const lone = join(home, "lone", "bin", "quillbeacon");
mkdirSync(dirname(lone), { recursive: true });
copyFileSync(app, lone);
chmodSync(lone, 0o755);
for (const [what, program, display] of [
  ["its own display", app, env.DISPLAY],
  ["a display it cannot open", app, ":nonexistent"],
  ["no full program beside it", lone, env.DISPLAY],
]) {
  await check(`a second launch with ${what} shows the running launcher, focused, and ends`, async () => {
    await fromHidden();
    const second = spawnSync(program, [], { env: { ...env, DISPLAY: display }, cwd: home, encoding: "utf8", timeout: 60000 });
    expectEqual([second.status, second.stdout, second.stderr], [0, "", ""]);
    main = await waitFor("the launcher to be shown", () => visibleWindow("Quillbeacon"));
    await waitFor("the launcher to get the focus", () => activeWindow() === main);
    if (launcher.exitCode !== null) throw new Error(`the first instance ended with ${launcher.exitCode}`);
    await shot(`shown-by-a-second-launch-with-${what.replaceAll(" ", "-")}`);
    await hideByShortcut();
  });
}

await check("a second launch the running instance refuses ends with the hand-over's status and text", async () => {
  const second = spawnSync(app, ["a".repeat(64 * 1024)], { env, cwd: home, encoding: "utf8", timeout: 60000 });
  expectEqual([second.status, second.stdout, second.stderr], [
    101,
    "",
    "Failed to build the application: single-instance: The running instance refused the arguments: they are longer than 64 KiB\n",
  ]);
  if (launcher.exitCode !== null) throw new Error(`the first instance ended with ${launcher.exitCode}`);
});

await check("the program started links none of the desktop's libraries; a first launch loads them with the full program", async () => {
  // What the dynamic loader maps for the program before it runs (as ldd lists it).
  const traced = spawnSync(app, [], { env: { ...env, LD_TRACE_LOADED_OBJECTS: "1" }, encoding: "utf8" });
  expectEqual(traced.status, 0);
  const heavy = traced.stdout.split("\n").filter((line) => /gtk|gdk|webkit|glib|gobject|gio|soup|javascriptcore|X11/i.test(line));
  expectEqual(heavy, []);
  const first = spawnSync(lone, [], { env: { ...env, XDG_RUNTIME_DIR: join(home, "lone") }, cwd: home, encoding: "utf8", timeout: 60000 });
  const library = join(home, "lone", "lib", "quillbeacon", "libquillbeacon.so");
  expectEqual([first.status, first.stdout], [101, ""]);
  if (!first.stderr.startsWith(`Failed to build the application: Cannot load ${library}: `))
    throw new Error(`the first launch said ${JSON.stringify(first.stderr)}`);
});

// The message says to mend the file and start again: a start made while it
// is still open is a start of its own, with a launcher that answers, never
// the failed one's.
await check("a start with a broken settings file says so in a window of its own until it is closed, then ends; a start meanwhile runs", async () => {
  const broken = makeHome();
  const brokenEnv = { ...env, ...broken.env };
  const settingsFile = join(broken.env.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json");
  mkdirSync(dirname(settingsFile), { recursive: true });
  const text = '{"vault_path": "/nowhere",\n';
  writeFileSync(settingsFile, text);
  const failed = startClient(app, ["--hidden"], brokenEnv, { stdio: ["ignore", "ignore", "pipe"], cwd: home });
  let errors = "";
  failed.child.stderr.on("data", (chunk) => (errors += chunk));
  const message = await waitFor("the message window", () => (failed.ended(), visibleWindow("Quillbeacon could not start")));
  await settledScreenshot(env, message, join(out, "failed-start.png"));
  if (failed.child.exitCode !== null) throw new Error("the program ended while its message was shown");
  expectEqual(readFileSync(settingsFile, "utf8"), text);

  writeFileSync(settingsFile, '{"global_shortcut": "Control+Alt+J"}');
  const mended = startClient(app, [], brokenEnv, { stdio: ["ignore", "ignore", "ignore"], cwd: home });
  const ownLauncher = () =>
    x("xdotool", "search", "--onlyvisible", "--pid", String(mended.child.pid), "--name", "^Quillbeacon$").stdout.trim().split("\n")[0];
  const mendedLauncher = await waitFor("the new start's own launcher", () => (mended.ended(), ownLauncher()), 120000);
  // Its setup read the mended file and went on: it stored the device id there.
  await waitFor("the new start's device id in the mended file", () => {
    mended.ended();
    const stored = JSON.parse(readFileSync(settingsFile, "utf8"));
    return stored.global_shortcut === "Control+Alt+J" && stored.device_id;
  });
  // Its page has painted: the launcher's grey border at its top-left corner.
  await waitFor("the new start's page painted", () => {
    mended.ended();
    const { x: left, y: top } = geometry(mendedLauncher);
    const [r, g, b] = pixel(left, top).split(",").map(Number);
    return r === g && g === b && r > 30 && r < 90;
  });
  await settledScreenshot(env, "root", join(out, "new-start-beside-the-failed-start.png"));

  x("xdotool", "windowactivate", "--sync", message);
  x("xdotool", "key", "Return");
  expectEqual(await exitStatus(failed.child), 1);
  const lines = errors.split("\n").filter((line) => line.startsWith("Failed to setup app: "));
  expectEqual(lines.length, 1);
  if (!lines[0].startsWith(`Failed to setup app: Unknown error: failed to parse config at ${settingsFile}: `))
    throw new Error(`standard error said ${JSON.stringify(errors)}`);

  // The new start outlives the failed one, and quits as a launcher does.
  await waitFor("the new start's launcher in front", () => {
    if (activeWindow() === mendedLauncher) return true;
    x("xdotool", "windowactivate", "--sync", mendedLauncher);
    return false;
  });
  x("xdotool", "key", "ctrl+q");
  expectEqual(await exitStatus(mended.child), 0);
});

// Last: the tray host goes, as on a desktop that shows no tray.

await check("without a tray host, Ctrl+Q in the settings window ends the program with success, as the tray's quit does", async () => {
  await endChild(tray);
  await fromHidden();
  await showByShortcut();
  const settingsWindow = await openSettingsFromLauncher();
  // The settings' end, where the quit is offered, for the screenshot.
  const { x: left, y: top, width, height } = geometry(settingsWindow);
  x("xdotool", "mousemove", String(left + width / 2), String(top + height / 2));
  for (let turn = 0; turn < 40; turn++) x("xdotool", "click", "5");
  await settledScreenshot(env, settingsWindow, join(out, "settings-without-tray.png"));
  await waitFor("the settings window to have the focus", () => activeWindow() === settingsWindow);
  x("xdotool", "key", "ctrl+q");
  expectEqual(await exitStatus(launcher), 0);
});

await check("without a tray host, Ctrl+Q in the launcher ends the program with success", async () => {
  // A launch beside a running instance would hand over to it.
  if (launcher.exitCode === null) throw new Error("the first instance still runs");
  const again = startClient(app, ["--hidden"], env, { stdio: ["ignore", "inherit", "inherit"], cwd: home }).child;
  await showByShortcut(true);
  await waitFor("the launcher to have the focus", () => activeWindow() === main);
  x("xdotool", "key", "ctrl+q");
  expectEqual(await exitStatus(again), 0);
});

finish();
