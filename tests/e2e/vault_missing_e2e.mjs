// End-to-end test of a vault folder that is not there: missing at the
// start (a drive not mounted yet), the launcher says so from the start and
// a new prompt's failure names the folder; gone while the program runs, the
// launcher says so for as long as it is gone, lists and copies nothing,
// and lists the folder's prompts again by itself once it is back. First
// through the page (the driver reads what it shows), then with the program
// started as a user starts it, by real key presses, the clipboard and
// screenshots. Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  desktop,
  expectEqual,
  invokeInPage,
  lineOf,
  makeHome,
  openSession,
  promptText,
  requireTools,
  screenshotXWindow,
  settledScreenshot,
  startClient,
  startDesktop,
  startOtherClient,
  waitFor,
  writePromptFile,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const webdriver = await requireTools(["xdotool", "xclip", "xev", "import"]);
const { By } = webdriver;
const { check, finish } = checks();

const ALPHA = "Summarise the minutes in three lines.";
const BETA = "Translate the glossary into plain words.";
const RETURNED = "A prompt written after the folder came back.";
const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, { "alpha.md": promptText("Alpha", ALPHA), "beta.md": promptText("Beta", BETA) });
const missingText = `Vault folder not found: ${vault}`;
const makeVaultAgainIn = (folder, files) => {
  for (const [path, text] of Object.entries(files)) writePromptFile(folder, path, text);
};
const makeVaultAgain = (files) => makeVaultAgainIn(vault, files);

const desktopEnv = (await startDesktop()).env;
const otherWindow = (await startOtherClient({ ...desktopEnv, ...homeEnv })).window;

/** The rows the page lists and the alert it shows instead. */
const shownBy = async (driver) =>
  JSON.parse(
    await driver.executeScript(`return JSON.stringify({
      rows: [...document.querySelectorAll("[data-prompt-id]")].map((row) => row.dataset.promptId),
      alert: document.querySelector("[role=alert]")?.textContent ?? null,
    })`),
  );
/** A screenshot of the screen once the page has painted what it shows. */
const pageShot = async (driver, env, name) => {
  await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  screenshotXWindow(env, "root", join(out, `${name}.png`));
};
const showsMissing = (now, folder) =>
  now.rows.length === 0 && (now.alert?.includes("The vault folder is missing") ?? false) && now.alert.includes(folder);

// Started while the stored vault folder is not there.
{
  const LATER = "Written once the drive is there.";
  const { home: lateHome, env: lateEnv } = makeHome();
  const lateVault = writeVault(lateHome, {});
  rmSync(lateVault, { recursive: true });
  const { driver, env, quit } = await openSession(webdriver, app, lateEnv, { skipFirstStart: true });
  const { key, typeText, summonLauncher, hideLauncherBehind } = desktop(env);
  const toastTexts = () =>
    driver.executeScript("return [...document.querySelectorAll('[data-sonner-toast]')].map((toast) => toast.textContent)");
  try {
    await check("started while the vault folder is missing, the launcher says so from the start", async () => {
      await waitFor("the missing folder shown", async () => showsMissing(await shownBy(driver), lateVault));
      await hideLauncherBehind(otherWindow, driver);
      await summonLauncher(driver);
      expectEqual(showsMissing(await shownBy(driver), lateVault), true);
      await pageShot(driver, env, "missing-from-the-start");
      expectEqual((await invokeInPage(driver, "get_vault_state")).value, { path: lateVault, file_count: 0, indexed: false });
    });

    await check("a prompt created meanwhile fails, and the toast names the missing folder", async () => {
      key("ctrl+n");
      await waitFor("the editor with the title focused", () =>
        driver.executeScript("return document.activeElement?.getAttribute('aria-label') === 'Title'"),
      );
      typeText("Early");
      key("Down");
      typeText("Typed before the drive is there.");
      key("ctrl+Return");
      // The toast of the failure itself, not the one a vault error may show.
      await waitFor("the failure's toast, naming the folder", async () =>
        (await toastTexts()).some((text) => text.includes("Failed to create prompt") && text.includes(`Vault folder not found: ${lateVault}`)),
      );
      await pageShot(driver, env, "missing-create-toast");
      expectEqual(await driver.executeScript("return !!document.querySelector('[role=dialog]')"), true);
      key("Escape");
      const discard = await waitFor("the question's Discard button", async () =>
        (await driver.findElements(By.xpath("//*[@role='alertdialog']//button[starts-with(., 'Discard')]")))[0],
      );
      await discard.click();
      await waitFor("the editor to close", () => driver.executeScript("return !document.querySelector('[role=dialog]')"));
    });

    await check("once the folder is there, its prompts are listed without a restart", async () => {
      makeVaultAgainIn(lateVault, { "later.md": promptText("Later", LATER) });
      await waitFor("the prompt listed", async () => {
        const now = await shownBy(driver);
        return now.rows.length === 1 && now.alert === null;
      });
    });
  } finally {
    await quit();
  }
}

// Through the page: what it lists, and what it says instead.
{
  const { driver, env, quit } = await openSession(webdriver, app, homeEnv, { skipFirstStart: true });
  const { key, clipboardText, summonLauncher, hideLauncherBehind, launcherWindow } = desktop(env);
  const shown = () => shownBy(driver);
  const shot = (name) => pageShot(driver, env, name);
  try {
    await check("the launcher lists the vault's prompts", async () => {
      await waitFor("both prompts listed", async () => (await shown()).rows.length === 2);
      await hideLauncherBehind(otherWindow, driver);
      await summonLauncher(driver);
    });

    await check("with the vault folder deleted, the launcher says it is missing and lists nothing", async () => {
      rmSync(vault, { recursive: true, force: true });
      await waitFor("the missing folder shown", async () => showsMissing(await shown(), vault));
      await shot("vault-missing");
      expectEqual(await invokeInPage(driver, "search_prompts", { query: "" }), { ok: false, error: missingText });
      expectEqual((await invokeInPage(driver, "get_vault_state")).value, { path: vault, file_count: 0, indexed: false });
      expectEqual((await invokeInPage(driver, "get_full_prompt_body", { filePath: "alpha.md" })).ok, false);
    });

    await check("Enter copies nothing while the folder is missing", async () => {
      const before = clipboardText();
      key("Return");
      // The backend answers in the order of the requests: a copy the key
      // asked for would be done by now.
      await invokeInPage(driver, "get_vault_state");
      expectEqual(clipboardText(), before);
      if (!launcherWindow()) throw new Error("the launcher hid as after a copy");
    });

    await check("the folder made again, its prompts are listed again without a restart", async () => {
      makeVaultAgain({ "alpha.md": promptText("Alpha", ALPHA), "beta.md": promptText("Beta", BETA) });
      await waitFor("both prompts listed again", async () => {
        const now = await shown();
        return now.rows.length === 2 && now.alert === null;
      });
      await shot("vault-back");
    });
  } finally {
    await quit();
  }
}

// As a user starts it: no driver, real keys, what X and the clipboard show.
{
  const env = { ...desktopEnv, ...homeEnv };
  const { key, typeText, launcherWindow, activeWindow, clipboardText } = desktop(env);
  const program = startClient(app, ["--hidden"], env, { stdio: ["ignore", "ignore", "pipe"], cwd: home }).child;
  const said = (line) => lineOf(program, (text) => text.includes(line), program.stderr);
  const inLine = said("Cache in line with the vault folder");
  const shot = (name) => settledScreenshot(env, "root", join(out, `${name}.png`));

  // Presses before the program has grabbed the shortcut do nothing, so a
  // press is made again, but only while the launcher is hidden.
  const summon = () =>
    waitFor(
      "the shortcut to show the launcher, focused",
      async () => {
        if (!launcherWindow()) key("alt+super+p");
        return waitFor("the launcher in front", () => launcherWindow() !== "" && activeWindow() === launcherWindow(), 3000).catch(
          () => false,
        );
      },
      120000,
    );
  // A word of the prompt typed, Enter copies the first row: the body lands
  // on the clipboard and the launcher hides. With a query in the field,
  // Enter before its rows are there does nothing (on an empty field it
  // would run the empty library's suggestion), so the word and Enter are
  // given again while the launcher is shown and the clipboard does not hold
  // the body.
  const copyPromptWith = async (word, body) => {
    await waitFor(
      "the clipboard to hold the body",
      async () => {
        if (clipboardText() === body) return true;
        if (launcherWindow()) {
          key("ctrl+a");
          typeText(word);
          key("Return");
        }
        return waitFor("the copy", () => clipboardText() === body, 3000).catch(() => false);
      },
      120000,
    );
    await waitFor("the launcher to hide", () => !launcherWindow());
    await waitFor("the other client in front", () => activeWindow() === otherWindow);
  };

  await check("started by the user, Enter copies the prompt found", async () => {
    await inLine;
    await summon();
    await copyPromptWith("minutes", ALPHA);
    // Shown again once the page has surely painted its rows.
    await summon();
    await shot("user-listed");
    key("Escape");
    await waitFor("the launcher to hide", () => !launcherWindow());
  });

  await check("started by the user, a deleted vault folder is shown as missing until it is back", async () => {
    const gone = said(`Warning: ${missingText}`);
    rmSync(vault, { recursive: true, force: true });
    await gone;
    await summon();
    await shot("user-vault-missing");
    key("Escape");
    await waitFor("the launcher to hide", () => !launcherWindow());

    const back = said("Vault folder is back");
    makeVaultAgain({ "returned.md": promptText("A returned prompt", RETURNED) });
    await back;
    await summon();
    await shot("user-vault-back");
    await copyPromptWith("returned", RETURNED);
  });

  await check("started by the user with the folder missing, it is missing at once and its prompts come with it", async () => {
    const ended = new Promise((resolve) => program.once("exit", resolve));
    program.kill("SIGTERM");
    await ended;
    rmSync(vault, { recursive: true });
    const restarted = startClient(app, ["--hidden"], env, { stdio: ["ignore", "ignore", "pipe"], cwd: home }).child;
    const saidNow = (line) => lineOf(restarted, (text) => text.includes(line), restarted.stderr);
    try {
      await saidNow(`Warning: ${missingText}`);
      await summon();
      // A launcher shown before its page first painted is black.
      await waitFor("the launcher's page painted", () =>
        spawnSync("import", ["-window", launcherWindow(), "rgb:-"], { env, timeout: 30000, maxBuffer: 64 << 20 }).stdout.some(
          (byte) => byte > 64,
        ),
      );
      await shot("user-missing-from-the-start");
      key("Escape");
      await waitFor("the launcher to hide", () => !launcherWindow());

      const back = saidNow("Vault folder is back");
      makeVaultAgain({ "returned.md": promptText("A returned prompt", RETURNED) });
      await back;
      await summon();
      await copyPromptWith("returned", RETURNED);
    } finally {
      restarted.kill("SIGTERM");
    }
  });
}

finish();
