// End-to-end test of the desktop program: lets the driver start the program
// with --automation in a fresh home (see harness.mjs) and checks the bridge
// and the main window through the page. Writes a screenshot to --out.
import { join } from "node:path";
import {
  argument,
  checks,
  expectEqual,
  findXWindow,
  invokeInPage,
  makeHome,
  requireTools,
  openSession,
  screenshotXWindow,
  waitFor,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");

const webdriver = await requireTools();
const { driver, env, quit } = await openSession(webdriver, app, makeHome().env);
const { check, finish } = checks();

try {
  await waitFor("the page to be ready", async () => (await driver.findElement(webdriver.By.id("status")).getText()).includes("ready"));

  const invoke = (cmd, args) => invokeInPage(driver, cmd, args);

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
    const size = await waitFor("the window to take a new size", async () => {
      const now = await logicalSize();
      return now.width !== 720 && now;
    });
    expectEqual(size, { width: 400, height: 200 });
    await invoke("plugin:window|set_size", { width: 720, height: 680, unit: "logical" });
  });
  await check("an inline script is refused by the policy", async () => {
    const ran = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.inlineRan = false;
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true;";
      // The policy's refusal comes as an event; an allowed script runs while it is inserted.
      document.addEventListener("securitypolicyviolation", () => done(window.inlineRan), { once: true });
      document.head.appendChild(script);
      if (window.inlineRan) done(true);`);
    expectEqual(ran, false);
  });

  await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  await check("a screenshot of the window is written", async () => {
    const windowId = findXWindow(env, "Quillbeacon");
    if (!windowId) throw new Error("the main window is not on the screen");
    screenshotXWindow(env, windowId, join(out, "main-window.png"));
    screenshotXWindow(env, "root", join(out, "screen.png"));
  });
} finally {
  await quit();
}

finish();
