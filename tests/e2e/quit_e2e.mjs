// End-to-end test of quitting over typed text, as the user meets it: the
// real program started as a user starts it (no driver attached, a private
// session bus), real keys (xdotool), the screen read back from X and the
// prompt files from the vault. A quit with a new prompt typed into the
// editor shows the editor's question first: "Keep Editing" keeps the
// program and the text (which a save then writes), also when the quit comes
// from the settings window; "Discard" ends the program with status 0.
// Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  desktop as desktopInput,
  expectEqual,
  findXWindow,
  makeHome,
  promptText,
  requireDesktopTools,
  screenshotXWindow,
  startDesktop,
  startDriverless,
  waitFor,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");

requireDesktopTools(["xdotool", "xev", "dbus-daemon", "import"]);

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, { "alpha.md": promptText("Alpha", "The first prompt.") });
const screen = await startDesktop({ bus: true });
const env = { ...screen.env, ...homeEnv };
const { x, key, typeText } = desktopInput(env);

const { program, until, launcher, summon } = await startDriverless(app, env, home, { out });
const SETTINGS = "Quillbeacon · Settings";
const active = () => x("getactivewindow");
const settings = () => {
  const file = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
};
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
 * A new prompt typed into the editor, as far as the screen shows it. A key
 * the window's menu takes (Ctrl+Q) does not wait for the typed keys still on
 * their way to the page, and a user sees the text before quitting: so the
 * last key selects the body (Ctrl+A), which shows once every key before it
 * has reached the page.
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

await check("a first start in search mode", async () => {
  await summon();
  // The welcome's Shift+Tab picks search, "Get Started" takes Enter.
  await until("the welcome's choice stored", () => {
    if (settings().app_mode) return true;
    key("shift+Tab", "Return");
    return waitFor("the mode stored", () => settings().app_mode, 3000).catch(() => false);
  }, 120000);
  await until("search mode", () => {
    if (settings().app_mode === "search") return true;
    key("shift+Tab");
    return waitFor("the mode stored", () => settings().app_mode === "search", 3000).catch(() => false);
  });
});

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
  await waitFor("the program to end", () => program.child.exitCode !== null || program.child.signalCode !== null);
  expectEqual([program.child.exitCode, program.child.signalCode], [0, null]);
  expectEqual(newPrompts().length, 1);
});

finish();
