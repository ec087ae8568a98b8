// How many keys a second each text field of the real program takes: the
// search field, the enhancer's input, the prompt editor's body and the
// feedback dialog's message, each typed into with real key presses
// (xdotool, 1 ms apart, faster than any field takes them, so that the keys
// queue and the field's own pace shows), beside the floor: a plain text area
// in a window of the launcher's kind in the same WebKitGTK (typing_floor),
// typed into in the same rounds. A probe in each page notes the first key
// event and the first task after the frame that shows the last key's
// character; keys a second = characters / that time. The fields take turns
// round by round, each round starting with the one that went last before.
//
//   node bench/typing_bench.mjs --program BUILD/bin/quillbeacon --floor BUILD/bench/typing_floor [--rounds 5] [--length 100]
//   node bench/typing_bench.mjs --quick ...   # 1 round of 30 characters: what CI runs
//
// Standard output gets the figures as JSON, standard error a table of them.
import { spawnSync } from "node:child_process";
import {
  argument,
  desktop,
  findXWindow,
  invokeInPage,
  makeHome,
  openSession,
  promptText,
  requireTools,
  waitFor,
  writeVault,
} from "../tests/e2e/harness.mjs";
import { loadAverage, percentile } from "./figures.mjs";
import { readPrompts, vaultFiles } from "./prompt-vault.mjs";

const quick = process.argv.includes("--quick") || process.env.QB_BENCH_QUICK === "1";
const option = (name, fallback) => (process.argv.includes(name) ? argument(name) : fallback);
const program = argument("--program");
const floorProgram = option("--floor", "");
const rounds = quick ? 1 : Number(option("--rounds", 5));
const length = quick ? 30 : Number(option("--length", 100));
if (!(rounds > 0 && length > 1)) throw new Error("--rounds wants a count, --length a count of two or more");
const TEXT = "the quick brown fox jumps over the lazy dog while the cat naps in the sun "
  .repeat(Math.ceil(length / 75))
  .slice(0, length);
const FILES = 1000;

const webdriver = await requireTools(["xdotool"]);

// The page-side probe: the first key event of a round and, once the field
// holds the round's text, the first task after the next frame (its paint
// done), both on the page's clock.
const PROBE = `
  if (!window.__typingProbe) {
    const probe = (window.__typingProbe = { round: null });
    const afterFrame = new MessageChannel();
    afterFrame.port1.onmessage = () => { probe.round.painted = performance.now(); };
    document.addEventListener("keydown", () => { if (probe.round && probe.round.first === undefined) probe.round.first = performance.now(); }, true);
    // Bubbling, on the window: after the page's own handlers have run.
    window.addEventListener("input", (event) => {
      const round = probe.round;
      if (!round || round.typed !== undefined || event.target.value !== round.text) return;
      round.typed = performance.now();
      requestAnimationFrame(() => afterFrame.port2.postMessage(null));
    });
  }`;

// Once the page in front has settled: three frames in a row within 20 ms of
// the one before (two seconds of frames at the most).
const settled = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[0];
    let last = performance.now(), steady = 0, frames = 0;
    const frame = (now) => {
      steady = now - last <= 20 ? steady + 1 : 0;
      last = now;
      if (steady >= 3 || ++frames >= 120) done();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);

const sessions = [];
let env;
let x;

/** The field of `css` in the driver's page, focused; resolves once it has the focus. */
async function focusField(driver, css) {
  await waitFor(`the field ${css}`, () => driver.executeScript(`return !!document.querySelector(arguments[0])`, css), 120000);
  await waitFor(`the field ${css} to have the focus`, () =>
    driver.executeScript(
      `const field = document.querySelector(arguments[0]);
       if (document.activeElement !== field) field.focus();
       return document.activeElement === field && document.hasFocus();`,
      css,
    ),
  120000);
}

const fieldValue = (driver, css) => driver.executeScript("return document.querySelector(arguments[0])?.value ?? null", css);

/** Empties the focused field as a user does (Ctrl+A, BackSpace), once the page has taken the keys. */
async function emptyField(driver, css) {
  if ((await fieldValue(driver, css)) === "") return;
  x.key("ctrl+a", "BackSpace");
  await waitFor(`the field ${css} to be emptied`, async () => (await fieldValue(driver, css)) === "", 120000);
}

/** One round in the focused, empty field: keys a second to the last character painted. */
async function typeRound(driver, css) {
  await settled(driver);
  await driver.executeScript("window.__typingProbe.round = { text: arguments[0] }", TEXT);
  x.x("type", "--delay", "1", TEXT);
  const round = await waitFor(
    `the field ${css} to show the typed text`,
    () => driver.executeScript("const round = window.__typingProbe.round; return round.painted !== undefined && round"),
    120000,
    { describe: async () => `it holds ${JSON.stringify(await fieldValue(driver, css))}` },
  );
  await driver.executeScript("window.__typingProbe.round = null");
  await emptyField(driver, css);
  return (TEXT.length / (round.painted - round.first)) * 1000;
}

async function openProgram() {
  const { home, env: homeEnv } = makeHome();
  const prompts = readPrompts();
  const files = prompts
    ? vaultFiles(prompts, FILES)
    : Object.fromEntries(
        Array.from({ length: FILES }, (_, n) => [`prompt-${n}.md`, promptText(`Prompt ${n}`, `${TEXT} number ${n}.`)]),
      );
  writeVault(home, files);
  const session = await openSession(webdriver, program, homeEnv, { skipFirstStart: true });
  sessions.push(session.quit);
  env = session.env;
  x = desktop(env);
  const { driver } = session;
  await waitFor(
    "the vault to be indexed",
    async () => {
      const state = await invokeInPage(driver, "get_vault_state");
      return state.ok && state.value.indexed && state.value.file_count === FILES;
    },
    300000,
  );
  return { driver, main: await driver.getWindowHandle() };
}

async function openFloor() {
  const { env: homeEnv } = makeHome();
  const session = await openSession(webdriver, floorProgram, homeEnv, { browserName: "typing-floor", pageScheme: "typing-floor:" });
  sessions.push(session.quit);
  await session.driver.executeScript(PROBE);
  return { driver: session.driver, window: findXWindow(session.env, "Typing floor") };
}

const activate = (window) => spawnSync("xdotool", ["windowactivate", "--sync", window], { env, timeout: 60000 });

function fieldsOf({ driver, main }, floor) {
  const modeShown = () => driver.executeScript("return document.querySelector('[data-view=launcher]')?.dataset.mode ?? null");
  let settings = null;

  // The launcher in front in `mode`, the driver in its page.
  async function inLauncher(mode) {
    await driver.switchTo().window(main);
    const launcher = x.launcherWindow();
    if (!launcher) await x.summonLauncher(driver);
    else if (x.activeWindow() !== launcher) activate(launcher);
    await waitFor("the launcher in front", () => x.launcherWindow() !== "" && x.activeWindow() === x.launcherWindow(), 120000);
    if ((await modeShown()) !== mode) {
      await driver.executeScript(`document.querySelector("[aria-label='Switch to ${mode} mode']").click()`);
      await waitFor(`${mode} mode`, async () => (await modeShown()) === mode, 120000);
    }
    await driver.executeScript(PROBE);
  }

  const editorBody = "[role=dialog] textarea";
  const feedbackMessage = "[data-dialog=feedback] textarea";
  const fields = [
    { name: "search field", css: "[cmdk-input]", driver, enter: () => inLauncher("search") },
    { name: "enhancer input", css: "textarea[aria-label='Rough prompt']", driver, enter: () => inLauncher("enhancer") },
    {
      name: "editor body",
      css: editorBody,
      driver,
      async enter() {
        await inLauncher("search");
        x.key("ctrl+n");
        await waitFor("the editor", () => driver.executeScript(`return !!document.querySelector("${editorBody}")`), 120000);
      },
      // Nothing changed: Escape closes it at once.
      async leave() {
        x.key("Escape");
        await waitFor("the editor to close", () => driver.executeScript("return !document.querySelector('[role=dialog]')"), 120000);
      },
    },
    {
      name: "feedback message",
      css: feedbackMessage,
      driver,
      // The settings window, opened by its accelerator, keeps the dialog open between rounds.
      async enter() {
        if (!settings) {
          await inLauncher("search");
          x.key("ctrl+comma");
          const handle = await waitFor("the settings page", async () => (await driver.getAllWindowHandles()).find((h) => h !== main), 120000);
          settings = { handle, window: await waitFor("the settings window", () => findXWindow(env, "Quillbeacon · Settings"), 120000) };
          await driver.switchTo().window(handle);
          await waitFor("the settings", () => driver.executeScript("return !!document.querySelector('[data-view=settings] section')"), 120000);
          await driver.executeScript(`[...document.querySelectorAll("button")].find((button) => button.textContent.trim() === "Send Feedback").click()`);
          await driver.executeScript(PROBE);
        }
        await driver.switchTo().window(settings.handle);
        activate(settings.window);
        await waitFor("the settings window in front", () => x.activeWindow() === settings.window, 120000);
      },
    },
  ];
  if (floor)
    fields.push({
      name: "floor: a plain text area",
      css: "textarea",
      driver: floor.driver,
      async enter() {
        activate(floor.window);
        await waitFor("the floor in front", () => x.activeWindow() === floor.window, 120000);
      },
    });
  return fields;
}

function printTable(figures) {
  const lines = [["field", "keys/s p50", "min", "max", "ms a key p50", "÷ floor p50"]];
  for (const field of figures.fields)
    lines.push([
      field.name,
      field.keys_per_second.p50.toFixed(1),
      field.keys_per_second.min.toFixed(1),
      field.keys_per_second.max.toFixed(1),
      (1000 / field.keys_per_second.p50).toFixed(1),
      field.share_of_floor === undefined ? "" : field.share_of_floor.toFixed(2),
    ]);
  const widths = lines[0].map((_, column) => Math.max(...lines.map((line) => line[column].length)));
  for (const line of lines) console.error(line.map((text, column) => text.padEnd(widths[column])).join("  ").trimEnd());
  console.error(`load ${figures.load_average.start} → ${figures.load_average.end}`);
}

try {
  const loadAtStart = loadAverage();
  const programPages = await openProgram();
  const floor = floorProgram ? await openFloor() : null;
  const fields = fieldsOf(programPages, floor);
  const rates = new Map(fields.map((field) => [field.name, []]));
  for (let round = 0; round < rounds; round++) {
    const order = [...fields.slice(round % fields.length), ...fields.slice(0, round % fields.length)];
    for (const field of order) {
      await field.enter();
      await focusField(field.driver, field.css);
      await emptyField(field.driver, field.css);
      rates.get(field.name).push(await typeRound(field.driver, field.css));
      await field.leave?.();
    }
  }
  const keysPerSecond = (values) => ({
    p50: percentile(values, 50),
    min: Math.min(...values),
    max: Math.max(...values),
    rounds: values.map((value) => +value.toFixed(1)),
  });
  const floorP50 = floor && percentile(rates.get(fields.at(-1).name), 50);
  const figures = {
    characters: TEXT.length,
    rounds,
    load_average: { start: loadAtStart, end: loadAverage() },
    fields: fields.map((field) => {
      const figure = keysPerSecond(rates.get(field.name));
      return { name: field.name, keys_per_second: figure, ...(floor && { share_of_floor: figure.p50 / floorP50 }) };
    }),
  };
  console.log(JSON.stringify(figures, null, 2));
  printTable(figures);
} finally {
  // One session that fails to end must not leave the others running.
  for (const result of await Promise.allSettled(sessions.reverse().map((quitSession) => quitSession())))
    if (result.status === "rejected") console.error(`a session did not end: ${result.reason?.message ?? result.reason}`);
}
// The display and the window manager end with the process.
process.exit();
