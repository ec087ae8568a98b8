// End-to-end test of the launcher under a window manager, as the user meets
// it: the real program started as a user starts it (no driver attached),
// the window manager --window-manager names (openbox or metacity), real keys
// and mouse (xdotool), and two other clients the user works in (xev windows
// that name every key that reaches them). A drag of the launcher's resize
// grip or drag strip resizes or moves it and leaves it shown, and the next
// summon keeps what the drag made; a click into another window hides the
// launcher and leaves the focus in that window. Screenshots go to --out.
import { join } from "node:path";
import {
  argument,
  checks,
  desktop as desktopInput,
  expectEqual,
  firstStartIn,
  makeHome,
  promptText,
  requireDesktopTools,
  screenshotXWindow,
  startDesktop,
  startDriverless,
  storedSettings,
  startOtherClient,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const windowManager = argument("--window-manager");
const out = argument("--out");

requireDesktopTools(["xdotool", "xev", "dbus-daemon", "import", windowManager]);

const { home, env: homeEnv } = makeHome();
writeVault(home, { "alpha.md": promptText("Alpha", "The first prompt.") });
const screen = await startDesktop({ width: 1600, height: 1000, bus: true, windowManager });
const env = { ...screen.env, ...homeEnv };
const { x, key } = desktopInput(env);

const { program, otherClient: first, until, launcher, summon } = await startDriverless(app, env, home, { out });
// The second application, clear of where the launcher shows.
const second = await startOtherClient(env, { name: "the second application", geometry: "+1300+800" });
const active = () => x("getactivewindow");
const settings = () => storedSettings(homeEnv);
const shot = (name) => screenshotXWindow(env, "root", join(out, `${name}.png`));
function geometry(window) {
  const text = x("getwindowgeometry", window);
  const [, left, top] = text.match(/Position: (-?\d+),(-?\d+)/) ?? [];
  const [, width, height] = text.match(/Geometry: (\d+)x(\d+)/) ?? [];
  return { x: Number(left), y: Number(top), width: Number(width), height: Number(height) };
}
// The one monitor's saved value, as the program stores it.
const saved = (key) => Object.values(settings()[key] ?? {})[0];

const launcherInFront = () => launcher() !== "" && active() === launcher();
/** Shown by the shortcut from the second application, in front with the focus. */
async function summonFromTheSecond() {
  if (launcher()) {
    key("Escape");
    await until("the launcher to hide", () => !launcher());
  }
  await until("the second application in front", () => {
    if (active() === second.window) return true;
    x("windowactivate", "--sync", second.window);
    return false;
  });
  key("alt+super+p");
  await until("the launcher in front", launcherInFront, 120000);
}

/**
 * Presses the mouse at `from`, moves it to `to`, and lets go once `done`
 * holds of the launcher's geometry. The window manager follows the pointer
 * only once it has taken the drag the press began, which the page asks for
 * on its own time: until it shows, the pointer nudges one pixel off and
 * back, which the manager then follows to `to`.
 */
async function drag(from, to, done, what) {
  x("mousemove", String(from.x), String(from.y));
  x("mousedown", "1");
  try {
    await until(what, () => {
      x("mousemove", String(to.x), String(to.y + 1));
      x("mousemove", String(to.x), String(to.y));
      const now = geometry(launcher());
      return done(now) && now;
    });
  } finally {
    x("mouseup", "1");
  }
}

const { check, finish } = checks();

await check("a first start in search mode", () => firstStartIn("search", { summon, until, key, homeEnv }));

await check("a click into another application hides the launcher and leaves the focus there", async () => {
  await summon();
  const { x: left, y: top } = geometry(second.window);
  x("mousemove", String(left + 20), String(top + 20));
  x("click", "1");
  await until("the launcher to hide with the second application in front", () => !launcher() && active() === second.window);
  const before = { first: first.keysPressed.length, second: second.keysPressed.length };
  x("type", "--delay", "40", "echo two");
  key("Return");
  const line = ["e", "c", "h", "o", "space", "t", "w", "o", "Return"];
  const typed = () => ({ first: first.keysPressed.slice(before.first), second: second.keysPressed.slice(before.second) });
  await until("every typed key to reach an application", () => typed().first.length + typed().second.length >= line.length);
  expectEqual(typed(), { first: [], second: line });
  expectEqual(active(), second.window);
  await shot("clicked-away");
});

// Where each drag takes hold and how far it goes: the grip grows the window
// in place, the strip moves it at its size; the settings keep what it ends as.
const drags = [
  {
    name: "a drag of the south-east grip grows the launcher, which stays shown, and the next summon keeps the size",
    hold: (at) => ({ x: at.x + at.width - 3, y: at.y + at.height - 3 }),
    by: { x: 80, y: 60 },
    resizes: true,
    shot: "resized",
  },
  {
    name: "a drag of the bottom strip moves the launcher, which stays shown, and the next summon shows it there",
    hold: (at) => ({ x: at.x + Math.round(at.width / 2), y: at.y + at.height - 4 }),
    by: { x: -120, y: -70 },
    resizes: false,
    shot: "moved",
  },
];
const sameGeometry = (a, b) => JSON.stringify(a) === JSON.stringify(b);
for (const { name, hold, by, resizes, shot: shotName } of drags) {
  await check(name, async () => {
    await summonFromTheSecond();
    const start = geometry(launcher());
    const from = hold(start);
    const wanted = resizes
      ? { ...start, width: start.width + by.x, height: start.height + by.y }
      : { ...start, x: start.x + by.x, y: start.y + by.y };
    await drag(from, { x: from.x + by.x, y: from.y + by.y }, (now) => sameGeometry(now, wanted), "the launcher changed by the drag");
    await until("the launcher shown, in front, as the drag left it", () => launcherInFront() && sameGeometry(geometry(launcher()), wanted));
    await shot(shotName);
    const [setting, value] = resizes ? ["window_sizes", [wanted.width, wanted.height]] : ["window_positions", [wanted.x, wanted.y]];
    await until(`the new ${setting} saved`, () => JSON.stringify(saved(setting)) === JSON.stringify(value));
    await summonFromTheSecond();
    expectEqual(geometry(launcher()), wanted);
  });
}

await check("Escape hides the launcher and hands the focus back to where the summon came from", async () => {
  await summonFromTheSecond();
  key("Escape");
  await until("the launcher to hide with the second application in front", () => !launcher() && active() === second.window);
  if (program.child.exitCode !== null) throw new Error(`the program ended with ${program.child.exitCode}`);
});

finish();
