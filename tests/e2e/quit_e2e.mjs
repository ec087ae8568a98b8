// End-to-end test of quitting over typed text, as the user meets it: the
// real program started as a user starts it (no driver attached, a private
// session bus with a tray host), real keys (xdotool), the tray's menu
// chosen through the host as a panel does, the screen read back from X and
// the prompt files from the vault. A quit with a new prompt typed into the
// editor shows the editor's question first: "Keep Editing" keeps the
// program and the text (which a save then writes), also when the quit comes
// from the settings window or the tray; "Discard" ends the program with
// status 0, and so does the tray's quit with nothing typed. Screenshots go
// to --out.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  desktop as desktopInput,
  expectEqual,
  firstStartIn,
  findXWindow,
  lineOf,
  makeHome,
  promptText,
  requireDesktopTools,
  screenshotXWindow,
  startClient,
  startDesktop,
  startDriverless,
  waitFor,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const trayHost = argument("--tray-host");

requireDesktopTools(["xdotool", "xev", "dbus-daemon", "import", "/usr/bin/python3"]);

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, { "alpha.md": promptText("Alpha", "The first prompt.") });
const screen = await startDesktop({ bus: true });
const env = { ...screen.env, ...homeEnv };
const { x, key, typeText } = desktopInput(env);

// The desktop's tray, where the program's icon registers.
const tray = startClient("/usr/bin/python3", [trayHost], env, { stdio: ["pipe", "pipe", "inherit"] });
await lineOf(tray.child, (line) => line === "ready");
/** From now on: the tray host's first line that passes `test`, or null until it comes. */
function trayLine(test) {
  let line = null;
  lineOf(tray.child, test).then((found) => (line = found), () => {});
  return () => (tray.ended(), line);
}
const iconRegistered = trayLine((line) => line === "registered Quillbeacon");
/** "Quit Quillbeacon" chosen in the tray icon's menu; `wait` as waitFor. */
async function chooseTrayQuit(wait) {
  const answer = trayLine((line) => line === "clicked" || line.startsWith("no item "));
  tray.child.stdin.write("click Quit Quillbeacon\n");
  expectEqual(await wait("the tray host to click", answer), "clicked");
}
const ended = (child) => child.exitCode !== null || child.signalCode !== null;

const { program, until, launcher, summon } = await startDriverless(app, env, home, { out });
const SETTINGS = "Quillbeacon · Settings";
const active = () => x("getactivewindow");
const shot = (name) => screenshotXWindow(env, "root", join(out, `${name}.png`));
// The prompt files beside the one the vault began with, as their texts.
const newPrompts = () =>
  readdirSync(vault)
    .filter((name) => name.endsWith(".md") && name !== "alpha.md")
    .map((name) => readFileSync(join(vault, name), "utf8"));

/** The launcher's pixels as X shows them, from its top-left corner (negative: from its right or bottom edge). */
function pixels(left, top, width, height) {
  const geometry = x("getwindowgeometry", launcher());
  const [, x0, y0] = geometry.match(/Position: (-?\d+),(-?\d+)/) ?? [];
  const [, w, h] = geometry.match(/Geometry: (\d+)x(\d+)/) ?? [];
  const fromX = left < 0 ? Number(w) + left : left;
  const fromY = top < 0 ? Number(h) + top : top;
  const area = `${width}x${height}+${Number(x0) + fromX}+${Number(y0) + fromY}`;
  return spawnSync("import", ["-window", "root", "-crop", area, "-depth", "8", "rgb:-"], { env, maxBuffer: 8 << 20 }).stdout;
}
const share = (area, test) => {
  let hits = 0;
  for (let i = 0; i + 2 < area.length; i += 3) hits += test(area[i], area[i + 1], area[i + 2]);
  return hits / (area.length / 3);
};
// The question's red "Discard" button, the only red the launcher draws.
const questionShown = () => launcher() !== "" && share(pixels(0, 0, 720, 680), (r, g, b) => r > 180 && g < 60 && b < 80) > 0.002;
// The editor's "Save" button at its bottom right: lit once a title and a
// text are typed, dim while either is empty, absent without the editor.
const saveButton = () => pixels(-180, -72, 90, 18);
const lit = (r, g, b) => r > 200 && g > 200 && b > 200;
const dim = (r, g, b) => r > 90 && r < 160 && g > 90 && g < 160 && b > 90 && b < 160;
const editorEmpty = () => launcher() !== "" && share(saveButton(), dim) > 0.25 && share(saveButton(), lit) === 0;
const editorHoldsText = () => launcher() !== "" && !questionShown() && share(saveButton(), lit) > 0.25;
const editorClosed = () => launcher() !== "" && share(saveButton(), dim) < 0.05 && share(saveButton(), lit) === 0;

// The body's first line selected: dark blue behind its text, where the
// editor draws only grey and white.
const selectionBlue = (r, g, b) => b > r + 30 && b > g + 15;
const bodySelected = () => launcher() !== "" && share(pixels(85, 105, 200, 14), selectionBlue) > 0.3;

/**
 * A new prompt typed into the editor, as far as the screen shows it: the
 * last key selects the body (Ctrl+A), which shows once every key before it
 * has reached the page. (A Ctrl+Q right after typing waits for those keys
 * itself; typing_e2e.mjs proves that.)
 */
async function typeNewPrompt(title, body) {
  await until("the editor, empty", () => {
    if (editorEmpty()) return true;
    key("ctrl+n");
    return waitFor("the editor to open", editorEmpty, 3000).catch(() => false);
  });
  typeText(title);
  key("Tab");
  typeText(body);
  key("ctrl+a");
  await until("the editor holding the title and the text, all of it typed", () => editorHoldsText() && bodySelected());
}

const { check, finish } = checks();

await check("a first start in search mode", () => firstStartIn("search", { summon, until, key, homeEnv }));

await check("Ctrl+Q over a typed prompt asks first; Keep Editing keeps the program and the text", async () => {
  await typeNewPrompt("Kept over a quit", "Typed before Ctrl+Q and saved after it.");
  await shot("typed");
  key("ctrl+q");
  await until("the editor's question", questionShown);
  await shot("quit-question");
  key("Return");
  await until("the editor with its text again", editorHoldsText);
  if (program.child.exitCode !== null) throw new Error(`the program ended with ${program.child.exitCode}`);
  await shot("kept-editing");
});

await check("Ctrl+Q in the settings window brings the launcher forward with the question", async () => {
  key("ctrl+comma");
  const settingsWindow = await until("the settings window in front", () => {
    const shown = findXWindow(env, SETTINGS);
    return shown && active() === shown && shown;
  });
  key("ctrl+q");
  await until("the launcher in front with the question", () => active() === launcher() && questionShown());
  await shot("quit-question-from-settings");
  key("Return");
  await until("the editor with its text again", editorHoldsText);
  if (!findXWindow(env, SETTINGS)) throw new Error(`the settings window ${settingsWindow} went`);
});

await check("the tray's Quit over a typed prompt shows the hidden launcher with the question", async () => {
  await until("the tray icon registered", iconRegistered);
  key("alt+super+p");
  await until("the launcher hidden, its editor's text kept", () => !launcher());
  await chooseTrayQuit(until);
  await until("the launcher in front with the question", () => active() === launcher() && questionShown());
  await shot("quit-question-from-tray");
  key("Return");
  await until("the editor with its text again", editorHoldsText);
  if (ended(program.child)) throw new Error(`the program ended with ${program.child.exitCode}`);
});

await check("the kept text is the prompt a save writes", async () => {
  key("ctrl+Return");
  const saved = await until("the new prompt's file", () => newPrompts()[0]);
  if (!saved.includes("Kept over a quit") || !saved.includes("Typed before Ctrl+Q and saved after it."))
    throw new Error(`the file holds ${JSON.stringify(saved)}`);
  // (Its fields empty as it goes: the next prompt waits until it has gone.)
  await until("the editor to close", editorClosed);
});

await check("Ctrl+Q over a typed prompt, then Discard, ends the program with status 0 and writes nothing", async () => {
  await summon();
  await typeNewPrompt("Thrown away", "Never saved.");
  key("ctrl+q");
  await until("the editor's question", questionShown);
  await shot("quit-question-before-discard");
  key("Tab", "Return");
  await waitFor("the program to end", () => ended(program.child));
  expectEqual([program.child.exitCode, program.child.signalCode], [0, null]);
  expectEqual(newPrompts().length, 1);
});

await check("started again, the tray's Quit with nothing typed ends the program with status 0", async () => {
  // A start beside the first would only hand over to it.
  if (!ended(program.child)) throw new Error("the first start still runs");
  const registeredAgain = trayLine((line) => line === "registered Quillbeacon");
  const again = startClient(app, ["--hidden"], env, { stdio: ["ignore", "ignore", "inherit"], cwd: home });
  await waitFor("the tray icon of the program started again", () => (again.ended(), registeredAgain()), 120000);
  await chooseTrayQuit(waitFor);
  await waitFor("the program to end", () => ended(again.child));
  expectEqual([again.child.exitCode, again.child.signalCode], [0, null]);
});

finish();
