// End-to-end test of a vault folder that goes away while the program runs:
// the launcher says so for as long as it is gone, lists and copies nothing,
// and lists the folder's prompts again by itself once it is back. First
// through the page (the driver reads what it shows), then with the program
// started as a user starts it, by real key presses, the clipboard and
// screenshots. Screenshots go to --out.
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
const webdriver = await requireTools(["xdotool", "xclip", "xmessage", "import"]);
const { check, finish } = checks();

const ALPHA = "Summarise the minutes in three lines.";
const BETA = "Translate the glossary into plain words.";
const RETURNED = "A prompt written after the folder came back.";
const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, { "alpha.md": promptText("Alpha", ALPHA), "beta.md": promptText("Beta", BETA) });
const missingText = `Vault folder not found: ${vault}`;
const makeVaultAgain = (files) => {
  for (const [path, text] of Object.entries(files)) writePromptFile(vault, path, text);
};

const desktopEnv = (await startDesktop()).env;
const otherWindow = (await startOtherClient({ ...desktopEnv, ...homeEnv })).window;

// Through the page: what it lists, and what it says instead.
{
  const { driver, env, quit } = await openSession(webdriver, app, homeEnv, { skipFirstStart: true });
  const { key, clipboardText, summonLauncher, hideLauncherBehind, launcherWindow } = desktop(env);
  const shown = async () =>
    JSON.parse(
      await driver.executeScript(`return JSON.stringify({
        rows: [...document.querySelectorAll("[data-prompt-id]")].map((row) => row.dataset.promptId),
        alert: document.querySelector("[role=alert]")?.textContent ?? null,
      })`),
    );
  const shot = async (name) => {
    await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
    screenshotXWindow(env, "root", join(out, `${name}.png`));
  };
  try {
    await check("the launcher lists the vault's prompts", async () => {
      await waitFor("both prompts listed", async () => (await shown()).rows.length === 2);
      await hideLauncherBehind(otherWindow, driver);
      await summonLauncher(driver);
    });

    await check("with the vault folder deleted, the launcher says it is missing and lists nothing", async () => {
      rmSync(vault, { recursive: true, force: true });
      await waitFor("the missing folder shown", async () => {
        const now = await shown();
        return now.rows.length === 0 && now.alert?.includes("The vault folder is missing") && now.alert.includes(vault);
      });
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

  program.kill("SIGTERM");
}

finish();
