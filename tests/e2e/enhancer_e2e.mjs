// End-to-end test of the enhancer in long use, as the user meets it: the real
// program started as a user starts it (no driver attached, a private session
// bus), real keys and mouse clicks (xdotool), the clipboard read with xclip,
// another X client for the application the user works in, and a loopback
// enhancement service that answers slowly, fails and answers quickly in turn.
//
// The slow rounds follow the traffic that breaks a reply outliving the web
// view's own JavaScript context: several calls pending while the page makes
// no call for over ten seconds, then a burst of calls while their answers
// come in. Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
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
  sleep,
  startDesktop,
  startDriverless,
  storedSettings,
  waitFor,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const cycles = Number(process.argv.includes("--cycles") ? argument("--cycles") : 4);

requireDesktopTools(["xdotool", "xclip", "xev", "dbus-daemon", "import"]);

// The enhancement service holds every request until the test answers it.
const requests = [];
const service = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    const request = { prompt: JSON.parse(body).prompt, arrived: Date.now(), answered: false };
    request.answer = (status, reply) => {
      request.answered = true;
      response.writeHead(status, { "content-type": "application/json" });
      response.end(reply);
    };
    requests.push(request);
  });
});
await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
service.unref();

const { home, env: homeEnv } = makeHome();
writeVault(home, {
  "alpha.md": promptText("Alpha", "The first prompt."),
  "beta.md": promptText("Beta", "The second prompt."),
});
homeEnv.ENHANCER_API_BASE = `http://127.0.0.1:${service.address().port}`;
const screen = await startDesktop({ bus: true });
const env = { ...screen.env, ...homeEnv };
const { x, key, typeText, clipboardText } = desktopInput(env);

// What a wait that timed out saw, beside the screen: the probes below and the requests left unanswered.
const { program, other, until, launcher, summon } = await startDriverless(app, env, home, {
  out,
  describe: () =>
    JSON.stringify({
      ...(launcher() && {
        height: windowHeight(),
        errorShown: errorShown(),
        enhanceEnabled: enhanceEnabled(),
        resultTextShown: resultTextShown(),
      }),
      mode: settings().app_mode,
      unanswered: requests.filter((request) => !request.answered).map((request) => request.prompt),
    }),
});
const windowHeight = () => Number((x("getwindowgeometry", launcher()).match(/Geometry: \d+x(\d+)/) ?? [])[1]);
const settings = () => storedSettings(homeEnv);
const SEARCH_HEIGHT = 680;
const INPUT_HEIGHT = 320;
const shot = (name) => screenshotXWindow(env, "root", join(out, `${name}.png`));

/** A click at a point of the launcher window, from its top-left corner. */
function click(left, top) {
  x("mousemove", "--window", launcher(), String(left), String(top));
  x("click", "1");
}
// The mode toggle sits at the footer's left end in every layout.
const clickModeToggle = () => click(26, windowHeight() - 26);
const TRY_AGAIN = [76, 100]; // the error box's link, under the one-row field
const FIELD = [120, 30];

/** Pixels of the launcher as X shows them, from its top-left corner, as RGB bytes. */
function pixels(left, top, width, height) {
  const [, x0, y0] = x("getwindowgeometry", launcher()).match(/Position: (-?\d+),(-?\d+)/) ?? [];
  const area = `${width}x${height}+${Number(x0) + left}+${Number(y0) + top}`;
  return spawnSync("import", ["-window", "root", "-crop", area, "-depth", "8", "rgb:-"], { env, maxBuffer: 1 << 20 }).stdout;
}
// The footer's "Enhance" button at its right end: light when enabled, grey
// while a run is under way; the result layout has none.
const enhanceButton = () => [590, windowHeight() - 22];
const enhanceEnabled = () => pixels(...enhanceButton(), 1, 1)[0] > 200;
// The error box's red message under the one-row field.
function errorShown() {
  const area = pixels(20, 69, 180, 20);
  for (let i = 0; i + 2 < area.length; i += 3) if (area[i] > 180 && area[i + 1] < 140 && area[i + 2] < 140) return true;
  return false;
}

// Light text in the result area under the one-row field, where the
// placeholder's bars are dim.
function resultTextShown() {
  const area = pixels(20, 80, 600, 100);
  for (let i = 0; i + 2 < area.length; i += 3) if (area[i] > 150 && area[i + 1] > 150 && area[i + 2] > 150) return true;
  return false;
}

/**
 * Sends the text of a failed run again and gives the new request: a click
 * on "Try again" in the error box, or on "Enhance" when a focus into the
 * field has expanded it over the failed run.
 */
async function runAgain(prompt) {
  const before = requests.length;
  return until("the text sent again", async () => {
    if (errorShown()) click(...TRY_AGAIN);
    else if (enhanceEnabled()) click(...enhanceButton());
    else return null;
    return waitFor("the request", () => requests.slice(before).find((request) => request.prompt === prompt), 3000).catch(() => null);
  });
}

/**
 * Each check starts from the launcher shown in enhancer mode, whatever a
 * failed check left.
 */
async function fromTheEnhancer() {
  await summon();
  // The window's height does not tell: a long result fills search's height.
  if (settings().app_mode !== "enhancer") {
    key("shift+Tab");
    await until("enhancer mode", () => settings().app_mode === "enhancer");
  }
}
async function hide() {
  key("alt+super+p");
  await until("the launcher to hide, the other client in front", () => !launcher() && x("getactivewindow") === other);
}

/** The request that brought `prompt`, once it has arrived. */
const requestOf = (prompt, after = 0) =>
  until(`the request for ${JSON.stringify(prompt)}`, () => requests.slice(after).find((request) => request.prompt === prompt));

// Reply texts of several lengths: how soon a crossed context shows depends
// on what the replies hold.
const improved = (prompt, size) => `Improved: ${prompt}.${" More detail.".repeat(size)}`;
const succeed = (request, size) => request.answer(200, JSON.stringify({ text: improved(request.prompt, size) }));
const QUOTA = JSON.stringify({ message: "Daily limit reached", errorCode: "QUOTA" });
const refuse = (request) => request.answer(429, QUOTA);

/** Answers `request` once `ms` have passed since it arrived. */
const answerAt = (request, ms, answer) =>
  sleep(Math.max(0, request.arrived + ms - Date.now())).then(() => answer(request));

/** Starts a run from an empty field and gives its request. */
async function startRun(prompt) {
  key("ctrl+n");
  await until("the field in the input layout", () => windowHeight() === INPUT_HEIGHT);
  const before = requests.length;
  typeText(prompt);
  key("ctrl+Return");
  return requestOf(prompt, before);
}

/** Copies the shown result with Ctrl+Shift+C; the launcher then hides. */
async function copyResult(text) {
  await until("the result on the clipboard", async () => {
    key("ctrl+shift+c");
    return waitFor("the clipboard", () => clipboardText() === text, 3000).catch(() => false);
  });
  await until("the launcher to hide after the copy", () => !launcher() && x("getactivewindow") === other);
}

const { check, finish } = checks();

await check("a first start in enhancer mode, chosen in the welcome with Enter", async () => {
  await firstStartIn("enhancer", { summon, until, key, homeEnv });
  await until("the enhancer's input layout", () => windowHeight() === INPUT_HEIGHT);
});

for (let cycle = 1; cycle <= cycles; cycle++) {
  await check(`cycle ${cycle}: three runs left pending by mode switches, answered after a quiet stretch during a hide, a summon and typing`, async () => {
    await fromTheEnhancer();
    const first = await startRun(`pile ${cycle} first`);
    clickModeToggle();
    await until("search mode", () => windowHeight() === SEARCH_HEIGHT);
    key("shift+Tab");
    await until("enhancer mode", () => windowHeight() !== SEARCH_HEIGHT);
    const second = await startRun(`pile ${cycle} second`);
    key("shift+Tab");
    await until("search mode", () => windowHeight() === SEARCH_HEIGHT);
    clickModeToggle();
    await until("enhancer mode", () => windowHeight() !== SEARCH_HEIGHT);
    const third = await startRun(`pile ${cycle} third`);

    // The page makes no call while the three wait; then the burst.
    await sleep(Math.max(0, third.arrived + 10200 - Date.now()));
    const answered = Promise.all([
      answerAt(first, 10500, (request) => succeed(request, 0)),
      answerAt(second, 11500, refuse),
      answerAt(third, 14000, (request) => succeed(request, 150 * cycle)),
    ]);
    await hide();
    await summon();
    typeText(" and more");
    await answered;
    await copyResult(improved(third.prompt, 150 * cycle));
    expectEqual(requests.slice(-3).map((request) => request.prompt), [first.prompt, second.prompt, third.prompt]);
  });

  await check(`cycle ${cycle}: a slow refusal while hidden and summoned, the text sent again and answered at once`, async () => {
    await fromTheEnhancer();
    const run = await startRun(`slow refusal ${cycle}`);
    await sleep(Math.max(0, run.arrived + 10200 - Date.now()));
    await hide();
    await summon();
    await answerAt(run, 10500, refuse);
    const again = await runAgain(run.prompt);
    succeed(again, 8);
    await copyResult(improved(again.prompt, 8));
  });

  await check(`cycle ${cycle}: a quick refusal after a click into the field, then Try again clicked`, async () => {
    await fromTheEnhancer();
    key("ctrl+n");
    await until("the field in the input layout", () => windowHeight() === INPUT_HEIGHT);
    click(...FIELD);
    const before = requests.length;
    typeText(`quick ${cycle}`);
    key("ctrl+Return");
    refuse(await requestOf(`quick ${cycle}`, before));
    await until("the error box", errorShown);
    if (cycle === 1) shot("refused");
    const again = await runAgain(`quick ${cycle}`);
    succeed(again, 2000);
    if (cycle === 1) {
      await until("the result to fit the window", () => windowHeight() > INPUT_HEIGHT);
      shot("quick-result");
    }
    await copyResult(improved(again.prompt, 2000));
  });
}

await check("a reply the XML formatter would take minutes over leaves the page answering, and is shown as text", async () => {
  await fromTheEnhancer();
  key("ctrl+n");
  await until("the field in the input layout", () => windowHeight() === INPUT_HEIGHT);
  const before = requests.length;
  typeText("hostile");
  key("ctrl+Return");
  const run = await requestOf("hostile", before);
  const hostile = `<r a="${'\\"'.repeat(200000)}`;
  run.answer(200, JSON.stringify({ text: hostile }));
  await until("the window to fit the result", () => windowHeight() > INPUT_HEIGHT);
  await until("the result drawn as text", resultTextShown);
  shot("hostile-result");
  // Each Ctrl+E flips between the field expanded over the result (with its
  // Enhance button) and the result.
  for (let probe = 1; probe <= 3; probe++) {
    key("ctrl+e");
    await until("the field expanded over the result", enhanceEnabled);
    key("ctrl+e");
    await until("the result again", () => !enhanceEnabled());
  }
  await copyResult(hostile);
});

await check("the program is still running", () => {
  program.ended();
});

finish();
