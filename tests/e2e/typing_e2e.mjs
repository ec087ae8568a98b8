// End-to-end test of typing fast and acting at once, as the user meets it:
// the real program started as a user starts it (no driver attached, a
// private session bus), pinned to two cores that two stress-ng workers keep
// busy beside it, real keys and a real click (xdotool), the screen read back
// from X, the prompt files from the vault and the feedback mail from a mail
// handler of the test's. Ctrl+Q pressed right after typing into the prompt
// editor asks its question over the whole text (Keep Editing, then a save,
// writes all of it); the feedback dialog's "Send Feedback" clicked right
// after typing sends the whole message. Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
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
  startClient,
  startDesktop,
  startDriverless,
  waitFor,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");

requireDesktopTools(["xdotool", "dbus-daemon", "import", "taskset", "stress-ng"]);

// Typed at 15 ms a key, faster than the loaded program takes them.
const KEY_DELAY_MS = "15";
const BODY = "Sixty-five letters typed fast, then Ctrl+Q at once; none is lost.";
const MESSAGE = "Sixty-nine letters typed fast, the button clicked at once: all of it.";

// The home: a vault of one prompt, a mail handler that writes the link it
// is given into a file, and the program behind a start that pins it (and
// its web processes) to the cores the load runs on.
const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, { "alpha.md": promptText("Alpha", "The first prompt.") });
const mailFile = join(home, "mail.txt");
const mailHandler = join(home, "mail-handler.sh");
writeFileSync(mailHandler, `#!/bin/sh\nprintf '%s' "$1" > '${mailFile}.part' && mv '${mailFile}.part' '${mailFile}'\n`);
chmodSync(mailHandler, 0o755);
const applications = join(homeEnv.XDG_DATA_HOME, "applications");
mkdirSync(applications, { recursive: true });
writeFileSync(
  join(applications, "qb-test-mail.desktop"),
  `[Desktop Entry]\nType=Application\nName=Test mail\nExec=${mailHandler} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
);
mkdirSync(homeEnv.XDG_CONFIG_HOME, { recursive: true });
writeFileSync(join(homeEnv.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=qb-test-mail.desktop\n");
const cores = availableParallelism() > 1 ? "0,1" : "0";
const pinned = join(home, "pinned-program.sh");
writeFileSync(pinned, `#!/bin/sh\nexec taskset -c ${cores} '${app}' "$@"\n`);
chmodSync(pinned, 0o755);

const screen = await startDesktop({ bus: true });
const env = { ...screen.env, ...homeEnv };
const { x, key, typeText } = desktopInput(env);
const typeFast = (text) => x("type", "--delay", KEY_DELAY_MS, text);

const { program, until, launcher, summon } = await startDriverless(pinned, env, home, { out });
const SETTINGS = "Quillbeacon · Settings";
const settings = () => {
  const file = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
};
const shot = (name) => screenshotXWindow(env, "root", join(out, `${name}.png`));
const newPrompts = () =>
  readdirSync(vault)
    .filter((name) => name.endsWith(".md") && name !== "alpha.md")
    .map((name) => readFileSync(join(vault, name), "utf8"));

/** Where X shows `window`: its left, top, width and height. */
function placeOf(window) {
  const geometry = x("getwindowgeometry", window);
  const [, left, top] = geometry.match(/Position: (-?\d+),(-?\d+)/) ?? [];
  const [, width, height] = geometry.match(/Geometry: (\d+)x(\d+)/) ?? [];
  return { left: Number(left), top: Number(top), width: Number(width), height: Number(height) };
}
/** A window's pixels as X shows them, from its top-left corner (negative: from its right or bottom edge). */
function pixels(window, left, top, width, height) {
  const place = placeOf(window);
  const fromX = left < 0 ? place.width + left : left;
  const fromY = top < 0 ? place.height + top : top;
  const area = `${width}x${height}+${place.left + fromX}+${place.top + fromY}`;
  return spawnSync("import", ["-window", "root", "-crop", area, "-depth", "8", "rgb:-"], { env, maxBuffer: 8 << 20 }).stdout;
}
const share = (area, test) => {
  let hits = 0;
  for (let i = 0; i + 2 < area.length; i += 3) hits += test(area[i], area[i + 1], area[i + 2]);
  return hits / (area.length / 3);
};
const lit = (r, g, b) => r > 200 && g > 200 && b > 200;
const dim = (r, g, b) => r > 90 && r < 160 && g > 90 && g < 160 && b > 90 && b < 160;

// The launcher: the editor's question shows its red "Discard", the only red
// the launcher draws; the editor's "Save" at its bottom right is lit once a
// title and a text are typed, dim while either is empty.
const questionShown = () => launcher() !== "" && share(pixels(launcher(), 0, 0, 720, 680), (r, g, b) => r > 180 && g < 60 && b < 80) > 0.002;
const saveButton = () => pixels(launcher(), -180, -72, 90, 18);
const editorEmpty = () => launcher() !== "" && share(saveButton(), dim) > 0.25 && share(saveButton(), lit) === 0;
const editorHoldsText = () => launcher() !== "" && !questionShown() && share(saveButton(), lit) > 0.25;
const editorClosed = () => launcher() !== "" && share(saveButton(), dim) < 0.05 && share(saveButton(), lit) === 0;

// The settings window's feedback dialog, centred in it: its "Send Feedback"
// button, dim while the message is empty.
const settingsWindow = () => findXWindow(env, SETTINGS);
const SEND = { fromCentreX: 95, fromCentreY: 168, width: 136, height: 36 };
function sendButtonPlace() {
  const place = placeOf(settingsWindow());
  const left = Math.round(place.width / 2) + SEND.fromCentreX;
  const top = Math.round(place.height / 2) + SEND.fromCentreY;
  return { left, top, screenX: place.left + left + SEND.width / 2, screenY: place.top + top + SEND.height / 2 };
}
const sendButtonDim = () => {
  if (!settingsWindow()) return false;
  const { left, top } = sendButtonPlace();
  return share(pixels(settingsWindow(), left, top, SEND.width, SEND.height), dim) > 0.6;
};

/** The message of the feedback mail the handler was given. */
function mailedMessage(mail) {
  const body = decodeURIComponent(mail.slice(mail.indexOf("&body=") + 6));
  const start = body.indexOf("Message:\n") + "Message:\n".length;
  return body.slice(start, body.indexOf("\n\n---", start));
}

const { check, finish } = checks();

await check("a first start in search mode", async () => {
  await summon();
  // The welcome's Shift+Tab picks search, "Get Started" takes Enter. (Pressed
  // again only after a long wait: on the launcher, Enter copies the first
  // prompt and hides the window.)
  await until("the welcome's choice stored", () => {
    if (settings().app_mode) return true;
    key("shift+Tab", "Return");
    return waitFor("the mode stored", () => settings().app_mode, 10000).catch(() => false);
  }, 120000);
  await until("search mode", () => {
    if (settings().app_mode === "search") return true;
    key("shift+Tab");
    return waitFor("the mode stored", () => settings().app_mode === "search", 10000).catch(() => false);
  });
});

// The load: two workers on the program's two cores, started again before
// each burst of typing if anything ended them.
let load = null;
function keepLoaded() {
  if (load && load.child.exitCode === null && load.child.signalCode === null) return;
  load = startClient("stress-ng", ["--cpu", "2", "--taskset", cores, "--quiet"], env);
}
keepLoaded();

await check("Ctrl+Q right after typing into the editor asks over the whole text, which a save then writes", async () => {
  await summon();
  await until("the editor, empty", () => {
    if (editorEmpty()) return true;
    key("ctrl+n");
    return waitFor("the editor to open", editorEmpty, 3000).catch(() => false);
  });
  typeText("Typed at speed");
  key("Tab");
  keepLoaded();
  typeFast(BODY);
  key("ctrl+q");
  await until("the editor's question", questionShown);
  await shot("quit-question");
  key("Return");
  await until("the editor with its text again", editorHoldsText);
  if (program.child.exitCode !== null) throw new Error(`the program ended with ${program.child.exitCode}`);
  key("ctrl+Return");
  const saved = await until("the new prompt's file", () => newPrompts()[0]);
  if (!saved.includes(`\n${BODY}`)) throw new Error(`the file holds ${JSON.stringify(saved)}`);
});

await check("Send Feedback clicked right after typing the message sends all of it", async () => {
  await until("the editor to close", editorClosed);
  await summon();
  key("ctrl+comma");
  await until("the settings window in front", () => settingsWindow() && x("getactivewindow") === settingsWindow());
  // Its first section's name drawn: the page is there to take keys.
  await until("the settings page drawn", () => share(pixels(settingsWindow(), 24, 65, 120, 18), lit) > 0.05);
  // From the page's start backwards: "Quit Quillbeacon" (this desktop shows
  // no tray), then the section's "Send Feedback".
  key("shift+Tab", "shift+Tab", "Return");
  await until("the feedback dialog, its message empty", sendButtonDim);
  // From the type select to the message.
  key("Tab");
  const { screenX, screenY } = sendButtonPlace();
  keepLoaded();
  typeFast(MESSAGE);
  x("mousemove", String(screenX), String(screenY), "click", "1");
  const mail = await until("the mail handler to be run", () => existsSync(mailFile) && readFileSync(mailFile, "utf8"));
  await shot("feedback-sent");
  expectEqual(mailedMessage(mail), MESSAGE);
});

finish();
