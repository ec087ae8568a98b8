// End-to-end test of the settings window in the real program: opened from the
// launcher's menu accelerator (one window however often), the launcher kept
// on screen while it has the focus and hidden on blur again once it closed
// (close light, Escape, Ctrl+W); the shortcut recorder with real key presses
// (xdotool) and the global shortcut it registers, also when the window closes
// in the middle of a recording; the launch-at-login switch and its XDG
// autostart entry; the GTK folder picker opening at the vault folder and a
// folder typed into it; the feedback mail handed to a mail handler
// registered in the test's own XDG folders; the quit offered on this
// desktop without a tray. Screenshots of every section go to --out.
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  desktop,
  expectEqual,
  findXWindow,
  invokeInPage,
  makeHome,
  openSession,
  promptText,
  requireTools,
  screenshotXWindow,
  startOtherClient,
  toastsInPlace,
  waitFor,
  writePromptFile,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const feedbackAddress = argument("--feedback-address");

const webdriver = await requireTools(["xdotool", "import", "xev", "xwininfo"]);
const { By, Key, until: driverUntil } = webdriver;

const LAUNCHER_TITLE = "Quillbeacon";
const SETTINGS_TITLE = "Quillbeacon · Settings";
const DEFAULT_KEYS = "alt+super+p"; // the stored default "Option+Command+P"
const NEW_KEYS = "ctrl+alt+k";

// The home: a vault of one prompt, a second folder to choose later, and a
// mail handler that writes the link it is given into a file.
const { home, env: homeEnv } = makeHome();
writeVault(home, { "alpha.md": promptText("Alpha", "Summarise the text below.") });
const otherVault = join(home, "other-vault");
writePromptFile(otherVault, "bravo.md", promptText("Bravo Prompt", "Rewrite this politely."));
writePromptFile(otherVault, "charlie.md", promptText("Charlie Prompt", "List the open questions."));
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
writeFileSync(
  join(homeEnv.XDG_CONFIG_HOME, "mimeapps.list"),
  "[Default Applications]\nx-scheme-handler/mailto=qb-test-mail.desktop\n",
);
const autostartEntry = join(homeEnv.XDG_CONFIG_HOME, "autostart", "com.korvane.quillbeacon.desktop");

const { driver, env, quit } = await openSession(webdriver, app, homeEnv, { skipFirstStart: true });
const { check, finish } = checks();
mkdirSync(out, { recursive: true });

const x = (tool, ...args) => spawnSync(tool, args, { env, encoding: "utf8", timeout: 30000 });
const visibleWindow = (title) => findXWindow(env, title);
const activeWindow = () => x("xdotool", "getactivewindow").stdout.trim();

/** What the screen shows, for a failure's message. */
function screenState() {
  const windows = x("xdotool", "search", "--onlyvisible", "--name", ".").stdout.trim().split("\n");
  const names = windows.map((id) => `${id} "${x("xdotool", "getwindowname", id).stdout.trim()}"`);
  return `visible: ${names.join(", ")}; active: ${activeWindow()}`;
}

const waitUntil = (what, test, timeoutMs = 60000) => waitFor(what, test, timeoutMs, { describe: screenState });

async function focus(windowId) {
  x("xdotool", "windowactivate", "--sync", windowId);
  await waitUntil(`window ${windowId} to have the focus`, () => activeWindow() === windowId);
}

/** Real key presses in the X window `windowId`, once it has the focus. */
async function pressIn(windowId, keys) {
  await focus(windowId);
  x("xdotool", "key", "--clearmodifiers", keys);
}

// The global shortcut's keys; the recorder changes them.
let shortcutKeys = DEFAULT_KEYS;
const pressShortcut = () => x("xdotool", "key", "--clearmodifiers", shortcutKeys);

// The application the user works in; it takes the focus from the launcher.
const other = (await startOtherClient(env)).window;
// Every check starts from the launcher hidden behind it.
await desktop(env).hideLauncherBehind(other, driver);

const mainHandle = await driver.getWindowHandle();
let settingsHandle = null;
const invoke = (cmd, args) => invokeInPage(driver, cmd, args);
const inMain = () => driver.switchTo().window(mainHandle);
const storedShortcut = async () => {
  await inMain();
  return (await invoke("get_prompt_state")).value.global_shortcut;
};

// A hide gives the focus back to the other client; a show before that has
// happened would be undone by it.
async function hiddenByShortcut(what) {
  pressShortcut();
  await waitUntil(what, () => !visibleWindow(LAUNCHER_TITLE));
  await waitUntil("the focus to be given back", () => activeWindow() === other);
}

async function showLauncher() {
  const shown = visibleWindow(LAUNCHER_TITLE);
  if (shown) return shown;
  // A launcher that has just hidden is still giving the focus back; a show
  // before that has happened would be undone by it.
  await waitUntil("the focus to be given back", () => activeWindow() === other);
  pressShortcut();
  return waitUntil("the launcher to be shown", () => visibleWindow(LAUNCHER_TITLE)).catch(async (error) => {
    await inMain();
    const state = await Promise.all(
      ["is_visible", "is_minimized", "is_focused"].map(async (query) => [query, await invoke(`plugin:window|${query}`, { label: "main" })]),
    );
    throw new Error(`${error.message}; main as the program sees it: ${JSON.stringify(state)}`);
  });
}

/** Opens the settings from the focused launcher with its menu accelerator, Ctrl+comma. */
async function openSettings() {
  const launcher = await showLauncher();
  await pressIn(launcher, "ctrl+comma");
  const settings = await waitUntil("the settings window", () => visibleWindow(SETTINGS_TITLE));
  await waitUntil("the settings window's page", async () => {
    const handles = await driver.getAllWindowHandles();
    settingsHandle = handles.find((handle) => handle !== mainHandle) ?? null;
    return settingsHandle !== null;
  });
  await driver.switchTo().window(settingsHandle);
  await driver.wait(driverUntil.elementLocated(By.css("[data-view=settings] section")), 60000);
  return settings;
}

async function settingsClosed() {
  await waitUntil("the settings window to close", () => !visibleWindow(SETTINGS_TITLE));
  await waitUntil("the settings page to end", async () => (await driver.getAllWindowHandles()).length === 1);
  settingsHandle = null;
  await inMain();
}

/**
 * The settings window open with the focus in front of the shown launcher,
 * whatever a failed check left: a launcher hidden behind an open settings
 * window is shown again by opening the settings afresh.
 */
async function settingsOverTheLauncher() {
  if (visibleWindow(SETTINGS_TITLE) && !visibleWindow(LAUNCHER_TITLE)) {
    await pressIn(visibleWindow(SETTINGS_TITLE), "Escape");
    await settingsClosed();
  }
  await focus(visibleWindow(SETTINGS_TITLE) || (await openSettings()));
  await driver.switchTo().window(settingsHandle);
}

/** The settings window open and the driver in its page, whatever a failed check left. */
async function inOpenSettings() {
  if (!visibleWindow(SETTINGS_TITLE)) await openSettings();
  await driver.switchTo().window(settingsHandle);
}

/** The settings window's element for `css`, once it is there. */
const inSettings = (css) => driver.wait(driverUntil.elementLocated(By.css(css)), 60000);
const buttonNamed = (name) => inSettings(`button[aria-label="${name}"]`);
const buttonWithText = (text) =>
  driver.wait(driverUntil.elementLocated(By.xpath(`//button[normalize-space(.)="${text}"]`)), 60000);
const recorderState = async () =>
  (await inSettings("[data-shortcut-recorder]")).getAttribute("data-shortcut-recorder");

async function screenshotSection(name, label) {
  await driver.executeScript(
    `document.querySelector('[data-view=settings] section[aria-label="${label}"]').scrollIntoView({ block: "start" });`,
  );
  await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  screenshotXWindow(env, visibleWindow(SETTINGS_TITLE), join(out, `${name}.png`));
}

try {
  await check("two opens give one settings window, and the launcher stays shown while it has the focus", async () => {
    const settings = await openSettings();
    await waitUntil("the settings window to have the focus", () => activeWindow() === settings);
    // The second open comes from the settings window itself: the accelerator
    // works in every window. The launcher's page is told and asks the shell
    // for the window: that question is answered before the next one.
    await inMain();
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__settingsOpenAsked = 0;
      window.__QUILLBEACON__.listen("settings://open", () => window.__settingsOpenAsked++, { target: "main" }).then(() => done());`);
    await pressIn(settings, "ctrl+comma");
    await waitUntil("the launcher to be told", () => driver.executeScript("return window.__settingsOpenAsked === 1"));
    expectEqual((await invoke("plugin:window|get_all_windows")).value, ["main", "settings"]);
    expectEqual((await driver.getAllWindowHandles()).length, 2);
    if (!visibleWindow(LAUNCHER_TITLE)) throw new Error("the launcher hid while settings had the focus");
    await driver.switchTo().window(settingsHandle);
    await screenshotSection("section-shortcut", "Global Shortcut");
  });

  const closeWays = [
    ["the close light", async () => (await buttonNamed("Close settings")).click()],
    ["Escape", async () => pressIn(visibleWindow(SETTINGS_TITLE), "Escape")],
    ["Ctrl+W", async () => pressIn(visibleWindow(SETTINGS_TITLE), "ctrl+w")],
  ];
  for (const [way, close] of closeWays) {
    await check(`closed by ${way}, settings gives the launcher the focus and lets it hide on blur again`, async () => {
      await settingsOverTheLauncher();
      await close();
      await settingsClosed();
      // The launcher, shown behind the settings, gets the focus back.
      const launcher = visibleWindow(LAUNCHER_TITLE);
      if (!launcher) throw new Error("the launcher hid with the settings window");
      await waitUntil("the launcher to get the focus back", () => activeWindow() === launcher);
      await focus(launcher);
      x("xdotool", "windowactivate", "--sync", other);
      await waitUntil("the launcher to hide on blur", () => !visibleWindow(LAUNCHER_TITLE));
    });
  }

  await check("recording Ctrl+Alt+K stores Control+Option+K about a second later; the menu keys stay quiet", async () => {
    await openSettings();
    await driver.executeScript("window.beforeReload = true;");
    const startRecording = async () => {
      await (await inSettings("[data-shortcut-recorder]")).click();
      await waitUntil("the recorder to record", async () => (await recorderState()) === "recording");
      await waitUntil("the backend to know", async () =>
        (await (await inSettings("[data-shortcut-recorder]")).getAttribute("data-backend-recording")) === "true",
      );
    };
    const settings = visibleWindow(SETTINGS_TITLE);
    await inMain();
    const openAsked = await driver.executeScript("return window.__settingsOpenAsked");
    // The menu accelerators are the recorder's keys while it records: each is
    // stored like any other combination. Each is stored before the next
    // recording starts, so no press depends on how soon it follows the last.
    for (const [keys, stored] of [
      ["ctrl+r", "Control+R"],
      ["ctrl+comma", "Control+,"],
    ]) {
      await driver.switchTo().window(settingsHandle);
      await startRecording();
      await pressIn(settings, keys);
      await waitUntil(`${keys} to be stored`, async () => (await storedShortcut()) === stored);
      await driver.switchTo().window(settingsHandle);
      await waitUntil("the recorder to rest", async () => (await recorderState()) === "idle");
    }
    // A settings open sent for Ctrl+comma would have reached the launcher
    // before the reply that read the stored shortcut.
    await inMain();
    expectEqual(await driver.executeScript("return window.__settingsOpenAsked"), openAsked);
    await driver.switchTo().window(settingsHandle);
    await startRecording();
    await pressIn(settings, NEW_KEYS);
    const pressed = Date.now();
    await driver.switchTo().window(settingsHandle);
    expectEqual(await driver.executeScript("return window.beforeReload === true"), true);
    await waitUntil("the new shortcut to be stored", async () => (await storedShortcut()) === "Control+Option+K");
    const elapsed = Date.now() - pressed;
    if (elapsed < 900) throw new Error(`stored after ${elapsed} ms, before the second had passed`);
    shortcutKeys = NEW_KEYS;
    await driver.switchTo().window(settingsHandle);
    await waitUntil("the recorder to rest", async () => (await recorderState()) === "idle");
    expectEqual(
      await driver.executeScript("return document.querySelector('[data-shortcut-recorder]').textContent"),
      "CtrlAltK",
    );
    await screenshotSection("section-shortcut-recorded", "Global Shortcut");
  });

  await check("the new keys toggle the launcher and the old ones no longer do", async () => {
    if (visibleWindow(SETTINGS_TITLE)) {
      await driver.switchTo().window(settingsHandle);
      (await buttonNamed("Close settings")).click();
      await settingsClosed();
    }
    if (visibleWindow(LAUNCHER_TITLE)) await hiddenByShortcut("the launcher to hide");
    pressShortcut();
    await waitUntil("the new keys to show the launcher", () => visibleWindow(LAUNCHER_TITLE));
    // Keys no one has grabbed go to the focused window: the launcher's page
    // sees them only if the global shortcut no longer holds them.
    await focus(visibleWindow(LAUNCHER_TITLE));
    await inMain();
    await driver.executeScript(`window.__oldKeysSeen = false;
      window.addEventListener("keydown", (event) => { if (event.altKey && event.code === "KeyP") window.__oldKeysSeen = true; }, true);`);
    x("xdotool", "key", "--clearmodifiers", DEFAULT_KEYS);
    await waitUntil("the page to see the old keys", () => driver.executeScript("return window.__oldKeysSeen"));
    if (!visibleWindow(LAUNCHER_TITLE)) throw new Error("the old keys still toggle the launcher");
    await hiddenByShortcut("the new keys to hide the launcher");
  });

  await check("closing settings in the middle of a recording leaves the global shortcut working", async () => {
    await openSettings();
    await (await inSettings("[data-shortcut-recorder]")).click();
    await waitUntil("the recorder to record", async () => (await recorderState()) === "recording");
    await (await buttonNamed("Close settings")).click();
    await settingsClosed();
    await focus(await showLauncher());
    x("xdotool", "windowactivate", "--sync", other);
    await waitUntil("the launcher to hide on blur", () => !visibleWindow(LAUNCHER_TITLE));
    pressShortcut();
    await waitUntil("the shortcut to show the launcher", () => visibleWindow(LAUNCHER_TITLE));
    expectEqual(await storedShortcut(), "Control+Option+K");
  });

  await check("the launch-at-login switch creates and removes the XDG autostart entry", async () => {
    await openSettings();
    const toggle = await inSettings('button[aria-label="Toggle launch at login"]');
    await driver.wait(async () => (await toggle.isEnabled()) && !existsSync(autostartEntry), 60000);
    await toggle.click();
    await waitUntil("the autostart entry", () => existsSync(autostartEntry));
    const entry = readFileSync(autostartEntry, "utf8");
    if (!/^Exec=.*quillbeacon.* --hidden$/m.test(entry)) throw new Error(`unexpected entry:\n${entry}`);
    await waitUntil("the switch to be on", async () => (await toggle.getAttribute("data-state")) === "checked");
    await screenshotSection("section-launch-at-login", "Launch at Login");
    await waitUntil("the switch to be enabled again", () => toggle.isEnabled());
    await toggle.click();
    await waitUntil("the entry to be removed", () => !existsSync(autostartEntry));
  });

  const openPicker = async () => {
    await (await buttonWithText("Change folder")).click();
    return waitUntil("the folder picker", () => visibleWindow("Choose a folder"));
  };
  const vaultShown = () => driver.executeScript("return document.querySelector('[data-vault-path]')?.textContent");

  await check("the GTK folder picker opens at the current vault folder, which Enter chooses again", async () => {
    await inOpenSettings();
    await screenshotSection("section-vault-folder", "Vault Folder");
    const picker = await openPicker();
    await focus(picker);
    screenshotXWindow(env, picker, join(out, "folder-picker-at-vault.png"));
    x("xdotool", "key", "Return");
    await waitUntil("the picker to close", () => !visibleWindow("Choose a folder"));
    await driver.switchTo().window(settingsHandle);
    await waitUntil("the folder to be chosen again", async () => {
      const text = await driver.executeScript("return document.body.textContent");
      return text.includes(`Indexed 1 file from: ${join(home, "vault")}`);
    });
    expectEqual(await vaultShown(), join(home, "vault"));
  });

  await check("a folder typed into the GTK folder picker with Enter is indexed and its prompts show in the launcher", async () => {
    await inOpenSettings();
    // The first choice's toast goes before the second one's comes.
    await waitUntil("the toasts to go", () => driver.executeScript("return !document.querySelector('[data-sonner-toast]')"));
    const picker = await openPicker();
    // Typing a path opens the picker's location field.
    await pressIn(picker, "slash");
    x("xdotool", "type", "--delay", "20", otherVault.slice(1));
    screenshotXWindow(env, picker, join(out, "folder-picker.png"));
    x("xdotool", "key", "Return");
    await waitUntil("the picker to close", () => !visibleWindow("Choose a folder"));
    await driver.switchTo().window(settingsHandle);
    await waitUntil("the new folder in the section", async () => (await vaultShown()) === otherVault).catch(async (error) => {
      const shown = await driver.executeScript("return document.body.textContent");
      throw new Error(`${error.message}; the page: ${shown}`);
    });
    await waitUntil("its count", async () =>
      (await driver.executeScript("return document.querySelector('[data-vault-file-count]')?.textContent")) === "2 files",
    );
    // Its toast, with the long path as its description, stays inside the window over no control.
    expectEqual(await toastsInPlace(driver), { inside: true, covered: [] });
    screenshotXWindow(env, visibleWindow(SETTINGS_TITLE), join(out, "toast-vault-folder.png"));
    await screenshotSection("section-vault-folder-chosen", "Vault Folder");
    await inMain();
    expectEqual((await invoke("get_vault_state")).value, { path: otherVault, file_count: 2, indexed: true });
    await showLauncher();
    await waitUntil("the launcher to list the new prompts", async () => {
      const text = await driver.executeScript("return document.querySelector('[data-view=launcher]').textContent");
      return text.includes("Bravo Prompt") && text.includes("Charlie Prompt") && !text.includes("Alpha");
    });
  });

  await check("the updates section shows the installed version before any check", async () => {
    await inOpenSettings();
    await waitUntil("the version", async () =>
      (await driver.executeScript("return document.querySelector('[data-update-subtitle]')?.textContent")) === "v1.2.1",
    );
    expectEqual(await driver.executeScript("return document.querySelector('[data-update-badge]').textContent"), "Up to Date");
    await screenshotSection("section-updates", "Updates");
  });

  await check("the feedback mail reaches the mail handler exactly encoded, with Platform: Linux", async () => {
    await inOpenSettings();
    await focus(visibleWindow(SETTINGS_TITLE));
    // The folder's toast lies over the button until it goes.
    await waitUntil("the toasts to go", () => driver.executeScript("return !document.querySelector('[data-sonner-toast]')"));
    await screenshotSection("section-feedback", "Send Feedback");
    await (await buttonWithText("Send Feedback")).click();
    const message = await inSettings("textarea");
    await message.sendKeys("Ünïcode & symbols: 100% + more?", Key.ENTER, "Second line");
    screenshotXWindow(env, visibleWindow(SETTINGS_TITLE), join(out, "feedback-dialog.png"));
    rmSync(mailFile, { force: true });
    await (await driver.findElement(By.xpath('//div[@role="dialog"]//button[normalize-space(.)="Send Feedback"]'))).click();
    const mail = await waitUntil("the mail handler to be run", () => existsSync(mailFile) && readFileSync(mailFile, "utf8"));
    expectEqual(
      mail,
      `mailto:${feedbackAddress}?subject=%5BQuillbeacon%20Feedback%5D%20General%20Feedback` +
        "&body=Feedback%20Type%3A%20General%20Feedback%0A%0AMessage%3A%0A" +
        "%C3%9Cn%C3%AFcode%20%26%20symbols%3A%20100%25%20%2B%20more%3F%0ASecond%20line" +
        "%0A%0A---%0AApp%20Version%3A%201.2.1%0APlatform%3A%20Linux",
    );
    await waitUntil("the dialog to close", async () =>
      (await driver.executeScript("return document.querySelector('[role=dialog]') === null")),
    );
  });

  await check("the screen is written", async () => screenshotXWindow(env, "root", join(out, "screen.png")));

  // Last, since it ends the program. This desktop shows no tray.
  await check("without a tray, the settings end with Quit Quillbeacon, which ends the program", async () => {
    await inOpenSettings();
    await screenshotSection("section-quit", "Quit");
    const pid = x("xdotool", "getwindowpid", visibleWindow(SETTINGS_TITLE)).stdout.trim();
    if (!/^\d+$/.test(pid)) throw new Error(`the settings window names no process: ${JSON.stringify(pid)}`);
    // The click's answer may not come: the program ends under it.
    const clicked = (await buttonWithText("Quit Quillbeacon")).click().catch(() => {});
    // Ended, or ended and not yet reaped by the driver that started it.
    const ended = () => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
    await waitUntil("the program to end", () => {
      try {
        return ended();
      } catch {
        return true;
      }
    });
    await clicked;
  });
} finally {
  await quit();
}

finish();
