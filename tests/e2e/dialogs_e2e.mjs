// End-to-end test of the first-start dialogs in the real program. A fresh
// home shows the welcome and, above it, the migration dialog; Escape and a
// lost focus keep both and the launcher shown; the migration makes
// "~/Documents/Quillbeacon" the vault and "Refresh App" leaves the welcome
// alone; its launch-at-login toast covers none of its controls; Shift+Tab
// (real keys) switches its mode and "Get Started" stores it; after a restart no welcome shows. With legacy prompts the exported
// files appear, and when the migration fails after the export a rollback
// removes them while a Markdown file that was there before survives.
// Screenshots go to --out.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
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
  toastsInPlace,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const webdriver = await requireTools(["xdotool", "import", "xmessage"]);
const { By } = webdriver;
const { check, finish } = checks();
mkdirSync(out, { recursive: true });

const CONFIG_FOLDER = "com.korvane.quillbeacon";
const WAIT_MS = 60000;

/** One running program on a home, driven through the page. */
async function open(homeEnv) {
  const { driver, env, quit } = await openSession(webdriver, app, homeEnv);
  const x = (...args) => spawnSync("xdotool", args, { env, encoding: "utf8", timeout: 30000 });
  const session = {
    driver,
    env,
    invoke: (cmd, args) => invokeInPage(driver, cmd, args),
    /** The dialogs as the page shows them. */
    dialogs: async () =>
      JSON.parse(
        await driver.executeScript(`
          const welcome = document.querySelector('[role=dialog]');
          const migration = document.querySelector('[role=alertdialog]');
          // Equal layers draw in document order; a modal layer leaves the pointer to the top one.
          const pointer = (element) => element && getComputedStyle(element).pointerEvents;
          return JSON.stringify({
            welcome: welcome?.querySelector('h2')?.textContent ?? null,
            migration: migration?.querySelector('h2')?.textContent ?? null,
            migrationOnTop: welcome && migration
              ? Boolean(welcome.compareDocumentPosition(migration) & Node.DOCUMENT_POSITION_FOLLOWING) && pointer(migration) !== 'none'
              : null,
            welcomeTakesPointer: welcome ? pointer(welcome) !== 'none' : null,
            chosenMode: welcome?.querySelector('[aria-pressed=true]')?.dataset.mode ?? null,
            text: (migration ?? welcome)?.innerText ?? '',
          });`),
      ),
    /** Waits until the dialogs pass `test`; gives their last state. */
    async waitForDialogs(what, test) {
      let last;
      await driver.wait(
        async () => {
          last = await session.dialogs().catch(() => undefined);
          return last !== undefined && test(last);
        },
        WAIT_MS,
        `timed out waiting for ${what}`,
      );
      return last;
    },
    clickButton: (name) => driver.findElement(By.xpath(`//button[normalize-space()='${name}']`)).click(),
    launcherWindow: () => driver.wait(async () => findXWindow(env, "Quillbeacon"), WAIT_MS, "no launcher window"),
    /** Real key presses into the launcher window. */
    async pressKeys(keys) {
      x("windowactivate", "--sync", await session.launcherWindow());
      x("key", "--clearmodifiers", keys);
    },
    screenshot: (name) => screenshotXWindow(env, "root", join(out, `${name}.png`)),
    /** Reloads the page and waits for the new one. */
    async reload() {
      await driver.executeScript("window.__beforeReload = true; location.reload();");
      await driver.wait(
        () => driver.executeScript("return !window.__beforeReload && !!document.querySelector('[data-view=launcher]')").catch(() => false),
        WAIT_MS,
      );
    },
    quit,
  };
  await driver.wait(() => driver.executeScript("return !!document.querySelector('[data-view=launcher]')"), WAIT_MS);
  return session;
}

/** Counts the keys and focus losses the page sees, from now on. */
const watchPage = (driver) =>
  driver.executeScript(`
    window.__seen = { Escape: 0, blur: 0 };
    window.addEventListener('keydown', (event) => { if (event.key === 'Escape') window.__seen.Escape++; }, true);
    window.addEventListener('blur', () => window.__seen.blur++);`);
const seen = (driver) => driver.executeScript("return window.__seen");

// The window shell answers in the order of the requests: a hide the page
// sent before this question is done by the time it is answered.
async function expectShown(session) {
  expectEqual(await session.invoke("plugin:window|is_visible", { label: "main" }), { ok: true, value: true });
}

const files = (folder) => (existsSync(folder) ? readdirSync(folder).filter((name) => !name.startsWith(".")).sort() : []);

// --- A fresh home: the first start.
const first = makeHome();
const vault = join(first.home, "Documents", "Quillbeacon");
let session = await open(first.env);
try {
  await check("a fresh home shows the welcome and the migration dialog above it", async () => {
    // The layers settle who takes the pointer once both are open.
    const state = await session.waitForDialogs(
      "the migration dialog above the welcome",
      (d) => d.welcome !== null && d.migration !== null && d.migrationOnTop && !d.welcomeTakesPointer,
    );
    expectEqual([state.welcome, state.migration], ["Welcome to Quillbeacon", "One-Time Migration Required"]);
    await session.waitForDialogs("the count line", (d) => d.text.includes("0 prompts will be migrated"));
    session.screenshot("first-start");
  });

  await check("Escape and a lost focus keep both dialogs and the launcher shown", async () => {
    await watchPage(session.driver);
    await session.pressKeys("Escape");
    await session.driver.wait(async () => (await seen(session.driver)).Escape === 1, WAIT_MS, "the page saw no Escape");
    await expectShown(session);

    const other = spawn("xmessage", ["-geometry", "+40+40", "another application"], { env: session.env, stdio: "ignore" });
    try {
      const otherWindow = await session.driver.wait(async () => findXWindow(session.env, "xmessage"), WAIT_MS);
      spawnSync("xdotool", ["windowactivate", "--sync", otherWindow], { env: session.env, timeout: 30000 });
      await session.driver.wait(async () => (await seen(session.driver)).blur >= 1, WAIT_MS, "the page kept the focus");
      await expectShown(session);
    } finally {
      other.kill();
    }
    const state = await session.dialogs();
    expectEqual([state.welcome, state.migration], ["Welcome to Quillbeacon", "One-Time Migration Required"]);
  });

  await check("the migration creates ~/Documents/Quillbeacon and makes it the vault", async () => {
    await session.clickButton("Start Migration");
    const state = await session.waitForDialogs("the migration's end", (d) => d.migration === "Migration Complete!");
    if (!state.text.includes("0 prompts migrated successfully. The app will refresh to load your prompts."))
      throw new Error(`success view reads ${JSON.stringify(state.text)}`);
    if (!existsSync(join(vault, ".quillbeacon"))) throw new Error(`${vault} has no .quillbeacon folder`);
    expectEqual(files(vault), []);
    const vaultState = await session.invoke("get_vault_state");
    expectEqual([vaultState.value?.path, vaultState.value?.indexed], [vault, true]);
    session.screenshot("migration-complete");
  });

  await check("Refresh App reloads the page and leaves only the welcome", async () => {
    await session.driver.executeScript("window.__beforeReload = true;");
    await session.clickButton("Refresh App");
    await session.driver.wait(
      () => session.driver.executeScript("return !window.__beforeReload && !!document.querySelector('[role=dialog]')").catch(() => false),
      WAIT_MS,
    );
    expectEqual(await session.invoke("detect_migration_status"), { ok: true, value: "CompletedCanCleanup" });
    const state = await session.dialogs();
    expectEqual([state.welcome, state.migration, state.chosenMode], ["Welcome to Quillbeacon", null, "enhancer"]);
  });

  await check("the launch-at-login switch's toast lies over none of the welcome's controls", async () => {
    await session.driver.findElement(By.css("[role=dialog] [role=switch]")).click();
    await session.driver.wait(
      async () => (await session.driver.executeScript("return document.body.innerText")).includes("Launch at Login Enabled"),
      WAIT_MS,
      "no toast for launch at login",
    );
    expectEqual(await toastsInPlace(session.driver), { inside: true, covered: [] });
    session.screenshot("welcome-toast");
  });

  await check("Shift+Tab switches the chosen mode and Get Started stores it", async () => {
    await session.pressKeys("shift+Tab");
    await session.waitForDialogs("the search choice", (d) => d.chosenMode === "search");
    session.screenshot("welcome-search-chosen");
    await session.clickButton("Get Started");
    await session.waitForDialogs("the welcome to close", (d) => d.welcome === null);
    await session.driver.wait(
      async () => (await session.invoke("get_app_mode")).value === "search",
      WAIT_MS,
      "the mode was not stored",
    );
    expectEqual(await session.driver.executeScript("return localStorage.getItem('quillbeacon.onboarding.completed')"), "true");
  });
} finally {
  await session.quit();
}

await check("after a restart no welcome shows", async () => {
  session = await open(first.env);
  try {
    // The welcome opens in the same commit that mounts the launcher.
    await session.driver.wait(() => session.driver.executeScript("return document.readyState === 'complete'"), WAIT_MS);
    const state = await session.dialogs();
    expectEqual([state.welcome, state.migration], [null, null]);
    expectEqual((await session.invoke("get_vault_state")).value?.path, vault);
    session.screenshot("restarted");
  } finally {
    await session.quit();
  }
});

// --- Legacy prompts, and a migration that fails after its export: the
// completion marker is a link into a folder that does not exist.
const legacy = makeHome();
const legacyVault = join(legacy.home, "Documents", "Quillbeacon");
const before = "# My notes\n\nWritten before the migration.\n";
mkdirSync(legacyVault, { recursive: true });
writeFileSync(join(legacyVault, "notes.md"), before);
session = await open(legacy.env);
try {
  await check("legacy prompts are exported as files, and a rollback removes them but not the file that was there", async () => {
    for (const [title, body] of [
      ["Weekly report", "Summarise my week."],
      ["Bug triage", "Sort these bugs by impact."],
    ]) {
      const created = await session.invoke("create_prompt", { title, body });
      if (!created.ok) throw new Error(`create_prompt: ${created.error}`);
    }
    const configDir = join(legacy.env.XDG_CONFIG_HOME, CONFIG_FOLDER);
    symlinkSync(join(legacy.home, "no-such-folder", "marker"), join(configDir, ".migration_completed"));
    await session.reload();
    await session.waitForDialogs("the count of two", (d) => d.text.includes("2 prompts will be migrated"));

    await session.clickButton("Start Migration");
    await session.waitForDialogs("the failure", (d) => d.migration === "Migration Failed");
    expectEqual(files(legacyVault), ["Bug triage.md", "Weekly report.md", "notes.md"].sort());
    session.screenshot("migration-failed");

    await session.clickButton("Rollback");
    await session.waitForDialogs("the first view again", (d) => d.migration === "One-Time Migration Required");
    expectEqual(files(legacyVault), ["notes.md"]);
    expectEqual(readFileSync(join(legacyVault, "notes.md"), "utf8"), before);
  });
} finally {
  await session.quit();
}

finish();
