// End-to-end test of the web UI in the real program: the launcher page boots
// in `main` with the dark theme and its own surface, reads the vault state of
// a small vault through the real backend, opens the settings window as a
// second window with its own label and view, and both pages reload when the
// application menu's Reload accelerator sends "app://reload"; the program,
// started from the build tree, reads its changelog there; under a
// compositing manager, windows are see-through only where the views draw
// with WebKit's compositing (--drawing composited, not plain). Screenshots
// of the windows and the screen, composited and not, go to --out.
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  argument,
  checks,
  expectEqual,
  findXWindow,
  invokeInPage,
  makeHome,
  requireTools,
  screenshotXWindow,
  openSession,
  startCompositor,
} from "./harness.mjs";

const builtPage = join(dirname(fileURLToPath(import.meta.url)), "../../ui/dist/index.html");
const app = argument("--app");
const out = argument("--out");
const changelog = argument("--changelog");
// "plain" draws as a machine without a GPU does, "composited" with WebKit's
// compositing (its default where a GPU is).
const drawnComposited = argument("--drawing") === "composited";

const webdriver = await requireTools(["xdotool", "import", "convert", "display", "xwininfo", "xcompmgr", "/usr/bin/python3"]);
const { By, until } = webdriver;

// A vault of two prompt files, chosen in the stored settings.
const { home, env: homeEnv } = makeHome();
const vault = join(home, "vault");
mkdirSync(vault);
writeFileSync(join(vault, "alpha.md"), "---\ntitle: Alpha\n---\nSummarise the text below.\n");
writeFileSync(join(vault, "beta.md"), "Translate the text below into French.\n");
const configDir = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon");
mkdirSync(configDir, { recursive: true });
writeFileSync(join(configDir, "quillbeacon.json"), JSON.stringify({ config_version: 1, vault_path: vault }));

const { driver, env, quit } = await openSession(webdriver, app, {
  ...homeEnv,
  WEBKIT_DISABLE_COMPOSITING_MODE: drawnComposited ? "0" : "1",
});
const { check, finish } = checks();
const invoke = (cmd, args) => invokeInPage(driver, cmd, args);
mkdirSync(out, { recursive: true });
// A wallpaper, so the screenshots show where each window ends.
const wallpaper = join(home, "wallpaper.png");
spawnSync("convert", ["-size", "1280x800", "gradient:#3a6ea5-#c89850", wallpaper], { env });
spawnSync("display", ["-window", "root", wallpaper], { env, timeout: 30000 });

// What the page shows about itself once the view is mounted (JSON text
// keeps the order of keys).
const pageState = async () =>
  JSON.parse(
    await driver.executeScript(`
    const view = document.querySelector("[data-view]");
    const box = view.getBoundingClientRect();
    const root = getComputedStyle(document.documentElement);
    return JSON.stringify({
      label: window.__QUILLBEACON__.label,
      view: view.dataset.view,
      dark: document.documentElement.classList.contains("dark"),
      foreground: root.getPropertyValue("--foreground").trim(),
      surface: [getComputedStyle(view).backgroundColor, getComputedStyle(view).borderTopLeftRadius],
      // Drawn above the dialogs' dimming, so the window keeps its edge.
      border: getComputedStyle(document.querySelector('[data-chrome="border"]') ?? view).borderTopWidth,
      fillsWindow: box.width === innerWidth && box.height === innerHeight,
      dragStrips: view.querySelectorAll('[data-drag-region="true"]').length,
    });`),
  );
// Each view paints its own surface; the settings window's title bar is a
// drag region beside the four edge strips. Where the desktop shows through,
// the surface is rounded; where nothing composites, square, opaque and
// bordered, as transparent corners would come out black.
const SURFACES = {
  launcher: { seeThrough: ["oklab(0 0 0 / 0.8)", "14px"], opaque: ["rgb(18, 18, 18)", "0px"], dragStrips: 4 },
  settings: { seeThrough: ["rgb(21, 21, 21)", "12px"], opaque: ["rgb(21, 21, 21)", "0px"], dragStrips: 5 },
};
const expectedPage = (label, view, seeThrough = false) => ({
  label,
  view,
  dark: true,
  foreground: "oklch(98.5% 0 0)",
  surface: SURFACES[view][seeThrough ? "seeThrough" : "opaque"],
  border: seeThrough ? "0px" : "1px",
  fillsWindow: true,
  dragStrips: SURFACES[view].dragStrips,
});
const waitForView = () => driver.wait(until.elementLocated(By.css("[data-view]")), 60000);

// The create request the launcher's openSettingsWindow sends, from the launcher page.
async function openSettingsWindow() {
  const url = await driver.executeScript(
    `const url = new URL(location.href); url.searchParams.set("window", "settings"); return url.href;`,
  );
  const options = {
    label: "settings", title: "Quillbeacon · Settings", url, width: 760, height: 720, minWidth: 640, minHeight: 560,
    decorations: false, transparent: true, resizable: true, alwaysOnTop: true, skipTaskbar: true, center: true,
    focus: true, visible: true,
  };
  return invoke("plugin:webview|create_webview_window", { options });
}

// As X shows the window: on bare Xvfb its transparent pixels come out black.
// (The driver's own screenshot never answers while compositing is off.)
async function screenshot(name, title) {
  const windowId = await driver.wait(async () => findXWindow(env, title), 30000, `the window "${title}" is not on the screen`);
  screenshotXWindow(env, windowId, join(out, `${name}.png`));
}

try {
  const mainHandle = await driver.getWindowHandle();
  await waitForView();

  await check("the launcher page boots in main with the dark theme and its own surface", async () => {
    await driver.wait(async () => (await pageState()).border === "1px", 60000).catch(() => {});
    expectEqual(await pageState(), expectedPage("main", "launcher"));
    await screenshot("launcher", "Quillbeacon");
  });

  await check("the page's text is drawn in the desktop's monospace and sans faces, not a Courier clone", async () => {
    // A face by its outline: the heights of a capital and a descender and the
    // width, as the page's own font matching draws them.
    const faces = JSON.parse(
      await driver.executeScript(`
      const outline = (family) => {
        const context = document.createElement("canvas").getContext("2d");
        context.font = "40px " + family;
        const metrics = context.measureText("Hxg");
        return [metrics.actualBoundingBoxAscent, metrics.actualBoundingBoxDescent, metrics.width].map((n) => n.toFixed(1)).join(" ");
      };
      const keyCap = document.querySelector('[data-slot="kbd"]');
      return JSON.stringify({
        body: outline(getComputedStyle(document.body).fontFamily),
        keyCap: outline(getComputedStyle(keyCap).fontFamily),
        monospace: outline("monospace"),
        sans: outline("sans-serif"),
        courier: outline('"Courier New"'),
      });`),
    );
    if (faces.monospace === faces.courier) throw new Error("this desktop's monospace face is the Courier clone itself");
    expectEqual([faces.body, faces.keyCap], [faces.monospace, faces.sans]);
  });

  await check("the page is the built ui/dist: its module script from the assets, no inline script", async () => {
    const built = readFileSync(builtPage, "utf8").match(/<script type="module"[^>]*src="([^"]+)"/)[1];
    expectEqual(
      await driver.executeScript(`return [...document.scripts].map((script) => new URL(script.src || "inline", location.href).href);`),
      [`quillbeacon://localhost${built}`],
    );
  });

  const vaultState = (fileCount, indexed) => ({ ok: true, value: { path: vault, file_count: fileCount, indexed } });
  await check("the page reads the stored vault, then the chosen and indexed one, through the backend", async () => {
    // A stored vault without a cache gets a new one at start and is indexed.
    expectEqual(await invoke("get_vault_state"), vaultState(2, true));
    // What the settings window does when a folder is chosen.
    expectEqual(await invoke("set_vault_directory", { path: vault }), { ok: true, value: null });
    expectEqual(await invoke("rescan_vault"), { ok: true, value: 2 });
    expectEqual(await invoke("get_vault_state"), vaultState(2, true));
  });

  await check("the program in the build tree reads the changelog staged beside it", async () => {
    expectEqual(await invoke("read_changelog"), { ok: true, value: readFileSync(changelog, "utf8") });
  });

  let settingsHandle;
  await check("the settings window opens as a second window with its own label and view", async () => {
    expectEqual(await openSettingsWindow(), { ok: true, value: null });
    expectEqual(await invoke("plugin:window|get_all_windows"), { ok: true, value: ["main", "settings"] });

    await driver.wait(async () => (await driver.getAllWindowHandles()).length === 2, 60000);
    settingsHandle = (await driver.getAllWindowHandles()).find((handle) => handle !== mainHandle);
    await driver.switchTo().window(settingsHandle);
    await waitForView();
    expectEqual(new URL(await driver.getCurrentUrl()).searchParams.get("window"), "settings");
    // Until the shell has answered, the page takes the screen as composited.
    await driver.wait(async () => (await pageState()).border === "1px", 60000).catch(() => {});
    expectEqual(await pageState(), expectedPage("settings", "settings"));
    await screenshot("settings", "Quillbeacon · Settings");
  });

  await check("Ctrl+R in the launcher sends app://reload and every page reloads", async () => {
    const handles = [mainHandle, settingsHandle].filter(Boolean);
    for (const handle of handles) {
      await driver.switchTo().window(handle);
      await driver.executeScript("window.beforeReload = true;");
    }
    // Real input: the menu accelerator in the focused launcher window.
    const windowId = findXWindow(env, "Quillbeacon");
    if (!windowId) throw new Error("the main window is not on the screen");
    spawnSync("xdotool", ["windowactivate", "--sync", windowId], { env, timeout: 30000 });
    spawnSync("xdotool", ["key", "--clearmodifiers", "ctrl+r"], { env, timeout: 30000 });
    for (const handle of handles) {
      await driver.switchTo().window(handle);
      // A script may meet the page in the middle of its reload.
      const reloaded = () => driver.executeScript("return window.beforeReload !== true").catch(() => false);
      await driver.wait(reloaded, 60000);
      await waitForView();
    }
    await driver.switchTo().window(mainHandle);
    expectEqual(await pageState(), expectedPage("main", "launcher"));
    // The page starts afresh; what the backend holds stays.
    expectEqual(await invoke("get_vault_state"), vaultState(2, true));
  });

  // 32 bits for a window with an alpha channel, 24 for an opaque one.
  const windowDepth = (title) => {
    const info = spawnSync("xwininfo", ["-id", findXWindow(env, title)], { env, encoding: "utf8" }).stdout;
    return Number(info.match(/Depth: (\d+)/)?.[1]);
  };
  // "Position: X,Y (screen: 0)" and "Geometry: WxH".
  const windowPlace = (title) => {
    const { stdout } = spawnSync("xdotool", ["getwindowgeometry", findXWindow(env, title)], { env, encoding: "utf8" });
    return stdout.match(/Position: \S+|Geometry: \S+/g)?.join(" ");
  };
  // The launcher page's own hide, then a show; the window comes back as it was.
  const hideAndShowLauncher = async () => {
    await driver.switchTo().window(mainHandle);
    const before = windowPlace("Quillbeacon");
    expectEqual(await invoke("plugin:window|hide"), { ok: true, value: null });
    expectEqual(await invoke("plugin:window|show"), { ok: true, value: null });
    await driver.wait(async () => findXWindow(env, "Quillbeacon") !== "", 60000);
    expectEqual(windowPlace("Quillbeacon"), before);
  };
  await check("windows are see-through only while a compositing manager runs and the views draw composited", async () => {
    // On bare X nothing would show through: the server itself would blend
    // every frame onto the window's stale pixels. A view drawn without
    // WebKit's compositing lays each update over its earlier pixels.
    expectEqual([windowDepth("Quillbeacon"), windowDepth("Quillbeacon · Settings")], [24, 24]);
    const compositor = await startCompositor(env);
    const seeThrough = drawnComposited;
    const depth = seeThrough ? 32 : 24;
    const border = seeThrough ? "0px" : "1px";
    // A shown window keeps its visual; hidden, it takes the alpha channel.
    expectEqual(windowDepth("Quillbeacon"), 24);
    await hideAndShowLauncher();
    expectEqual(windowDepth("Quillbeacon"), depth);
    await driver.wait(async () => (await pageState()).border === border, 60000).catch(() => {});
    expectEqual(await pageState(), expectedPage("main", "launcher", seeThrough));
    // A window made now takes it at once.
    await driver.switchTo().window(settingsHandle);
    await driver.close();
    await driver.switchTo().window(mainHandle);
    await driver.wait(async () => (await driver.getAllWindowHandles()).length === 1, 60000);
    expectEqual(await openSettingsWindow(), { ok: true, value: null });
    await driver.wait(async () => (await driver.getAllWindowHandles()).length === 2, 60000);
    await driver.switchTo().window((await driver.getAllWindowHandles()).find((handle) => handle !== mainHandle));
    await waitForView();
    await driver.wait(async () => findXWindow(env, "Quillbeacon · Settings") !== "", 60000);
    expectEqual([windowDepth("Quillbeacon"), windowDepth("Quillbeacon · Settings")], [depth, depth]);
    await driver.wait(async () => (await pageState()).border === border, 60000).catch(() => {});
    expectEqual(await pageState(), expectedPage("settings", "settings", seeThrough));
    await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
    screenshotXWindow(env, "root", join(out, "composited.png"));

    // Once it stops, the launcher is opaque again from its next showing.
    await compositor.stop();
    await hideAndShowLauncher();
    expectEqual(windowDepth("Quillbeacon"), 24);
    await driver.wait(async () => (await pageState()).border === "1px", 60000).catch(() => {});
    expectEqual(await pageState(), expectedPage("main", "launcher"));
    await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
    screenshotXWindow(env, "root", join(out, "not-composited.png"));
  });

  await check("the screen is written", async () => screenshotXWindow(env, "root", join(out, "screen.png")));
} finally {
  await quit();
}

finish();
