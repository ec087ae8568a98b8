// End-to-end test of the search palette in the real program, with a vault of
// prompt files in a fresh home and the first-start dialogs skipped by their
// stored flags. Real input (xdotool) summons the launcher, types and picks;
// the clipboard is read with xclip; another X client stands for the
// application the user works in. Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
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
  settledScreenshot,
  startClient,
  startCompositor,
  waitFor,
  writePromptFile,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const webdriver = await requireTools(["xdotool", "xclip", "xmessage", "import", "convert", "xcompmgr", "/usr/bin/python3"]);

const FAVOURITE_HEADER = 'title: "Favourite me"\ntags: [alpha, beta]\nauthor: "Q. Writer"\n';
const files = {
  "planning/weekly.md": promptText("Weekly planning", "Plan the week ahead: goals, meetings and the one thing that matters."),
  "keep-me.md": promptText("Keep me", "A prompt that stays."),
  "delete-me.md": promptText("Delete me", "A prompt to remove."),
  "favourite.md": `---\n${FAVOURITE_HEADER}---\n\nStar this one.`,
  "odd.md": promptText("<img src=x onerror=alert(1)> odd title", "Markup in a title is text."),
  "overlong.md": promptText(`Overlong ${"title that goes on and on ".repeat(8)}`, "A body that goes on. ".repeat(60)),
  "arabic.md": promptText("ترجمة الرسالة", "ترجم الرسالة التالية إلى الإنجليزية."),
};
for (let n = 1; n <= 45; n++) {
  const name = `batch-${String(n).padStart(2, "0")}`;
  files[`batches/${name}.md`] = promptText(`Batch ${name}`, `Batch prompt number ${n}.`);
}

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, files);
let { driver, env, quit } = await openSession(webdriver, app, homeEnv, { skipFirstStart: true });
const { x, key, typeText, pasteText, launcherWindow, activeWindow, clipboardText, summonLauncher, hideLauncherBehind, launcherWithNoDialog, bringLauncherBack } =
  desktop(env, { out });
// Each check leaves the launcher in front with no dialog or menu open, for the next.
const { check, finish } = checks({ leaves: () => launcherWithNoDialog(driver), recover: () => bringLauncherBack(driver) });
const windowSize = (id) => {
  const [, width, height] = x("getwindowgeometry", id).match(/Geometry: (\d+)x(\d+)/) ?? [];
  return [Number(width), Number(height)];
};

// The list as the page shows it.
const pageRows = async () =>
  JSON.parse(
    await driver.executeScript(`
      return JSON.stringify([...document.querySelectorAll("[data-prompt-id]")].map((row) => ({
        id: row.dataset.promptId,
        title: row.querySelector("[data-slot=row-title]").textContent,
        selected: row.getAttribute("aria-selected") === "true",
        marks: [...row.querySelectorAll("mark")].map((mark) => mark.textContent),
        images: row.querySelectorAll("img").length,
        star: !!row.querySelector("[aria-label=Favorite]"),
      })));`),
  );
const rowIds = async () => (await pageRows()).map((row) => row.id);
const queryText = () => driver.executeScript("return document.querySelector('[cmdk-input]')?.value ?? null");
const searchFocused = () => driver.executeScript("return document.activeElement?.hasAttribute('cmdk-input') === true");
const openMenu = () => driver.executeScript("return !!document.querySelector('[role=menu]')");
const openDialog = () => driver.executeScript("return !!document.querySelector('[role=alertdialog]')");

async function shot(name) {
  await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  screenshotXWindow(env, "root", join(out, `${name}.png`));
}

// The window shell answers in the order of the requests, and so does the
// backend for its own commands: a hide, copy or delete the page asked for
// before this question is done by the time it is answered.
async function expectShownAfterThePagesRequests() {
  await invokeInPage(driver, "get_vault_state");
  expectEqual(await invokeInPage(driver, "plugin:window|is_visible", { label: "main" }), { ok: true, value: true });
}

async function summon() {
  await summonLauncher(driver);
  await waitFor("the search field to take the focus", searchFocused);
}

/**
 * Each check starts from the launcher as the one before left it, then in
 * search mode, at its size, with the focus in the search field.
 */
async function fromSearch() {
  await launcherWithNoDialog(driver, "search");
  await waitFor("search's size", () => windowSize(launcherWindow()).join("x") === "720x680");
  if (!(await searchFocused())) await driver.executeScript("document.querySelector('[cmdk-input]').focus()");
}

// As the user types, from the search field with the focus.
async function searchFor(text, expected) {
  await fromSearch();
  key("ctrl+a", "BackSpace");
  if (text) typeText(text);
  try {
    await waitFor(`the rows for "${text}"`, async () => (await queryText()) === text && expected(await pageRows()));
  } catch (error) {
    throw new Error(`${error.message}; the field holds ${JSON.stringify(await queryText())}, rows ${JSON.stringify(await pageRows())}`);
  }
}

// The application the user works in.
const other = startClient("xmessage", ["-geometry", "+40+40", "the application in front"], env);

try {
  const otherWindow = await waitFor("the other client", () => (other.ended(), findXWindow(env, "xmessage")));
  // What choosing the folder in the settings does; a vault stored before the
  // first start may not be indexed yet.
  expectEqual(await invokeInPage(driver, "set_vault_directory", { path: vault }), { ok: true, value: null });
  expectEqual(await invokeInPage(driver, "rescan_vault"), { ok: true, value: Object.keys(files).length });
  await waitFor("the list of the indexed vault", async () => (await pageRows()).length === 20);

  await check("the shortcut shows the launcher with the search field focused", async () => {
    await hideLauncherBehind(otherWindow, driver);
    await summon();
    await shot("summoned");
  });

  await check("the field, the list and the footer sit in one rounded, bordered, translucent panel", async () => {
    await fromSearch();
    const panel = JSON.parse(
      await driver.executeScript(`
        const panel = document.querySelector("[data-view=search]");
        const style = getComputedStyle(panel);
        // "rgba(r, g, b, a)" or "oklch(l c h / a)", as the engine writes it.
        const alpha = (colour) => {
          const rgba = /^rgba\\(.*,\\s*([\\d.]+)\\)$/.exec(colour);
          if (rgba) return Number(rgba[1]);
          const slash = /\\/\\s*([\\d.]+)(%?)\\s*\\)$/.exec(colour);
          return slash ? Number(slash[1]) / (slash[2] ? 100 : 1) : 1;
        };
        const held = ["[cmdk-input]", "[cmdk-list]", "[data-slot=launcher-footer]"].map((selector) => {
          const element = document.querySelector(selector);
          return !!element && panel.contains(element);
        });
        return JSON.stringify({
          rounded: parseFloat(style.borderTopLeftRadius) > 0 && parseFloat(style.borderBottomRightRadius) > 0,
          bordered: ["Top", "Right", "Bottom", "Left"].every((side) => parseFloat(style["border" + side + "Width"]) >= 1),
          translucent: alpha(style.backgroundColor) > 0 && alpha(style.backgroundColor) < 1,
          held,
        });`),
    );
    expectEqual(panel, { rounded: true, bordered: true, translucent: true, held: [true, true, true] });
    await shot("panel");
  });

  await check("typing shows highlighted results with the first row selected", async () => {
    // "planning" in the title and "Plan" in the preview, each narrowed to the
    // typed word (the rows of "pla" keep their own marks until they are replaced).
    const marked = (row) => row.id === "planning/weekly.md" && row.marks.join() === "plan,Plan";
    await searchFor("plan", (rows) => rows.length === 1 && marked(rows[0]));
    const [row] = await pageRows();
    expectEqual(row.selected, true);
    await shot("highlighted");
  });

  await check("a key typed as the shortcut shows the launcher again reaches the field, though the page took the hiding shortcut's keys late", async () => {
    await searchFor("", () => true);
    // The page holds the shortcut's Alt until the launcher has hidden, then
    // leaves it and Super unhandled: WebKit gives both back to the window,
    // which is hidden by then.
    await driver.executeScript(`window.__modifiersSeen = [];
      window.addEventListener("keydown", function late(event) {
        if (event.key === "Alt") for (const until = performance.now() + 1500; performance.now() < until; );
        if (event.key === "Alt" || event.key === "Super" || event.key === "Meta") window.__modifiersSeen.push(event.key);
        if (window.__modifiersSeen.length === 2) window.removeEventListener("keydown", late, true);
      }, true);`);
    key("alt+super+p");
    await waitFor("the launcher to hide", () => !launcherWindow());
    await waitFor("the page to have seen both modifiers", () => driver.executeScript("return window.__modifiersSeen.length === 2"));
    // Answered after the keys' replies, which the shell has then had.
    await invokeInPage(driver, "get_vault_state");
    await summon();
    typeText("w");
    await waitFor("the key in the field", async () => (await queryText()) === "w");
  });

  await check("Enter copies the full body, hides the launcher and gives the focus back", async () => {
    await searchFor("plan", (rows) => rows.length === 1 && rows[0].id === "planning/weekly.md");
    const body = readFileSync(join(vault, "planning/weekly.md"), "utf8").split("---\n\n")[1];
    key("Return");
    await waitFor("the clipboard to hold the body", () => clipboardText() === body);
    await waitFor("the launcher to hide", () => !launcherWindow());
    await waitFor("the other client to be active", () => activeWindow() === otherWindow);
    await summon();
    expectEqual(await queryText(), "");
  });

  await check("Escape with the row menu open closes only the menu", async () => {
    await searchFor("keep", (rows) => rows.length === 1);
    key("ctrl+k");
    await waitFor("the row menu", openMenu);
    await shot("row-menu");
    key("Escape");
    await waitFor("the menu to close", async () => !(await openMenu()));
    // A hide would have been asked for with the same key press.
    await expectShownAfterThePagesRequests();
    if (!launcherWindow()) throw new Error("the launcher hid");
  });

  await check("Enter on Cancel in the delete confirmation removes nothing; a confirmed delete removes the file", async () => {
    const clipboardBefore = clipboardText();
    await searchFor("delete", (rows) => rows.length === 1 && rows[0].id === "delete-me.md");
    const askToDelete = async () => {
      key("ctrl+k");
      await waitFor("the row menu", openMenu);
      await driver.executeScript(
        "[...document.querySelectorAll('[role=menuitem]')].find((item) => item.textContent === 'Delete prompt').click()",
      );
      await waitFor("the confirmation", openDialog);
      await waitFor("the focus on Cancel", () =>
        driver.executeScript("return document.activeElement?.textContent === 'Cancel'"),
      );
    };
    await askToDelete();
    await shot("delete-confirmation");
    key("Return");
    await waitFor("the confirmation to close", async () => !(await openDialog()));
    await expectShownAfterThePagesRequests();
    expectEqual(existsSync(join(vault, "delete-me.md")), true);
    expectEqual(clipboardText(), clipboardBefore);
    if (!launcherWindow()) throw new Error("the launcher hid");

    await askToDelete();
    key("Tab", "Return");
    await waitFor("the file to be removed", () => !existsSync(join(vault, "delete-me.md")));
    await waitFor("the row to go", async () => (await pageRows()).length === 0);
  });

  await check("a favourite writes is_favorite: true, keeps the other header keys and sorts first", async () => {
    await searchFor("favourite", (rows) => rows.length === 1);
    key("ctrl+k");
    await waitFor("the row menu", openMenu);
    await driver.executeScript(
      "[...document.querySelectorAll('[role=menuitem]')].find((item) => item.textContent === 'Add to favorites').click()",
    );
    const file = join(vault, "favourite.md");
    await waitFor("the header to be rewritten", () => readFileSync(file, "utf8").includes("is_favorite: true"));
    const text = readFileSync(file, "utf8");
    for (const kept of ["tags: [alpha, beta]", 'author: "Q. Writer"', "Star this one."]) {
      if (!text.includes(kept)) throw new Error(`the file lost ${JSON.stringify(kept)}:\n${text}`);
    }
    await searchFor("", (rows) => rows[0]?.id === "favourite.md" && rows[0].star);
    await shot("favourite-first");
  });

  await check("45 matches load 20, 40, then 45 rows as the list is scrolled", async () => {
    await searchFor("batch", (rows) => rows.length === 20);
    const scrollToEnd = () =>
      driver.executeScript(`
        const viewport = document.querySelector("[data-radix-scroll-area-viewport]");
        viewport.style.scrollBehavior = "auto";
        viewport.scrollTop = viewport.scrollHeight;`);
    await scrollToEnd();
    await waitFor("40 rows", async () => (await pageRows()).length === 40);
    await scrollToEnd();
    await waitFor("45 rows", async () => (await pageRows()).length === 45);
    await scrollToEnd();
    // The scroll's event comes with the next frame; a page the list asked for
    // then is answered before a later request, and drawn in the frames after.
    const frames = () => driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
    await frames();
    await invokeInPage(driver, "get_vault_state");
    await frames();
    expectEqual((await pageRows()).length, 45);
    await shot("paged");
  });

  await check("a title holding markup is shown as text", async () => {
    await searchFor("odd", (rows) => rows.length === 1);
    const [row] = await pageRows();
    expectEqual(row.title, "<img src=x onerror=alert(1)> odd title");
    expectEqual(row.images, 0);
    await shot("markup-as-text");
  });

  await check("a long title is cut with an ellipsis inside its row, its path badge beside it", async () => {
    await searchFor("overlong", (rows) => rows.length === 1);
    const fit = JSON.parse(
      await driver.executeScript(`
        const viewport = document.querySelector("[data-radix-scroll-area-viewport]").getBoundingClientRect();
        const row = document.querySelector("[data-prompt-id]");
        const title = row.querySelector("[data-slot=row-title]");
        const inside = (element) => element.getBoundingClientRect().right <= viewport.right;
        return JSON.stringify({
          row: inside(row),
          badge: inside(row.querySelector("[data-slot=path-badge]")),
          titleCut: title.scrollWidth > title.clientWidth,
        });`),
    );
    expectEqual(fit, { row: true, badge: true, titleCut: true });
    await shot("long-title");
  });

  await check("an Arabic query, title and snippet run right to left, the full stop at the left end", async () => {
    await fromSearch();
    key("ctrl+a", "BackSpace");
    pasteText("ترجم");
    await waitFor("the Arabic prompt's row", async () => {
      const rows = await pageRows();
      return rows.length === 1 && rows[0].id === "arabic.md";
    });
    const layout = JSON.parse(
      await driver.executeScript(`
        const row = document.querySelector("[data-prompt-id='arabic.md']");
        // Where the text's first and last characters are drawn.
        const ends = (element) => {
          const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
          const texts = [];
          while (walker.nextNode()) texts.push(walker.currentNode);
          const rect = (text, from) => { const range = document.createRange(); range.setStart(text, from); range.setEnd(text, from + 1); return range.getBoundingClientRect(); };
          const last = texts.at(-1);
          return { first: rect(texts[0], 0), last: rect(last, last.length - 1) };
        };
        const body = ends(row.querySelector("[data-slot=row-body]"));
        return JSON.stringify({
          query: getComputedStyle(document.querySelector("[cmdk-input]")).direction,
          title: getComputedStyle(row.querySelector("[data-slot=row-title]")).direction,
          body: getComputedStyle(row.querySelector("[data-slot=row-body]")).direction,
          fullStopLeftOfText: body.last.right <= body.first.left,
        });`),
    );
    expectEqual(layout, { query: "rtl", title: "rtl", body: "rtl", fullStopLeftOfText: true });
    await shot("right-to-left");
    await searchFor("keep", (rows) => rows.length === 1);
    expectEqual(
      await driver.executeScript(
        "return ['[cmdk-input]', '[data-slot=row-title]'].map((slot) => getComputedStyle(document.querySelector(slot)).direction)",
      ),
      ["ltr", "ltr"],
    );
  });

  await check("under a compositing manager, a new query's rows are drawn as a fresh paint of the window draws them", async () => {
    // Drawn without WebKit's compositing, a view lays each update over the
    // window's earlier pixels: a see-through window kept an earlier query's
    // rows under the new ones. A hidden launcher follows the compositing
    // manager from its next showing.
    const compositor = await startCompositor(env);
    try {
      await hideLauncherBehind(otherWindow, driver);
      await summon();
      // No row under the pointer: a hovered row is drawn differently.
      x("mousemove", "0", "0");
      await searchFor("weekly", (rows) => rows.length === 1);
      await searchFor("batch", (rows) => rows.length >= 20 && rows.every((row) => row.id.startsWith("batches/")));
      const id = launcherWindow();
      // The list, without the scroll bar a resize brings up for a moment.
      const list = JSON.parse(
        await driver.executeScript(`const box = document.querySelector("[cmdk-list]").getBoundingClientRect();
          return JSON.stringify([box.width - 16, box.height, box.left, box.top].map(Math.round));`),
      );
      const listPixels = async (name) => {
        await driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
        const file = join(out, `${name}.png`);
        await settledScreenshot(env, id, file);
        const [width, height, left, top] = list;
        return spawnSync("convert", [file, "-crop", `${width}x${height}+${left}+${top}`, "+repage", "rgb:-"], {
          maxBuffer: 64 << 20,
        }).stdout;
      };
      const drawn = await listPixels("rows-drawn");
      // A resize gives the window a new surface, which the view fills afresh.
      const [width, height] = windowSize(id);
      x("windowsize", "--sync", id, String(width), String(height + 2));
      await waitFor("the launcher resized", () => windowSize(id)[1] === height + 2);
      x("windowsize", "--sync", id, String(width), String(height));
      await waitFor("the launcher at its size again", () => windowSize(id)[1] === height);
      const fresh = await listPixels("rows-fresh");
      // Two paints of the same rows give the same pixels; translucent paint
      // laid over an earlier query's shifts most of them a little.
      let differing = 0;
      for (let at = 0; at < drawn.length; at++) if (Math.abs(drawn[at] - fresh[at]) > 4) differing++;
      expectEqual({ bytes: drawn.length === fresh.length && drawn.length > 0, differing }, { bytes: true, differing: 0 });
    } finally {
      await compositor.stop();
    }
  });

  await check("Shift+Tab eases the window to 720x320 and back to 720x680", async () => {
    await fromSearch();
    const id = launcherWindow();
    expectEqual(windowSize(id), [720, 680]);
    key("shift+Tab");
    await waitFor("720x320", () => windowSize(id).join("x") === "720x320");
    await shot("enhancer-mode");
    key("shift+Tab");
    await waitFor("720x680", () => windowSize(id).join("x") === "720x680");
    await waitFor("the search field to come back", () => driver.executeScript("return !!document.querySelector('[cmdk-input]')"));
  });

  // What of the footer is cut off: controls outside its row or the window,
  // squeezed below their content, and whether its key caps show.
  const footerFit = async () =>
    JSON.parse(
      await driver.executeScript(`
        const row = document.querySelector("[data-slot=launcher-footer]").firstElementChild;
        const box = row.getBoundingClientRect();
        const buttons = [...row.querySelectorAll("button")];
        const name = (button) => button.getAttribute("aria-label") || button.textContent;
        return JSON.stringify({
          outside: buttons.filter((button) => {
            const b = button.getBoundingClientRect();
            return b.left < box.left || b.right > box.right || b.right > innerWidth;
          }).map(name),
          squeezed: buttons.filter((button) => button.clientWidth < button.scrollWidth - 1 && !button.querySelector("span.absolute")).map(name),
          keyCaps: [...row.querySelectorAll("[data-slot=kbd]")].some((cap) => cap.getClientRects().length > 0),
        });`),
    );
  const setWindowSize = async (width, height) => {
    expectEqual(await invokeInPage(driver, "plugin:window|set_size", { label: "main", width, height, unit: "logical" }), { ok: true, value: null });
    await waitFor(`the window at ${width}x${height}`, async () =>
      windowSize(launcherWindow()).join("x") === `${width}x${height}` &&
      (await driver.executeScript(`return innerWidth === ${width} && innerHeight === ${height}`)),
    );
  };

  await check("at the smallest size, 400x200, nothing in the footer is cut off: the key caps give way first", async () => {
    await searchFor("", (rows) => rows.length > 0);
    try {
      // Search's footer needs the room of its key caps; the enhancer's input
      // layout still has it.
      for (const [mode, keyCapsAtSmallest] of [["search", false], ["enhancer", true]]) {
        const fits = (keyCaps) => async () => JSON.stringify(await footerFit()) === JSON.stringify({ outside: [], squeezed: [], keyCaps });
        await setWindowSize(400, 200);
        await waitFor(`the ${mode} footer to fit`, fits(keyCapsAtSmallest), 60000, { describe: async () => JSON.stringify(await footerFit()) });
        await shot(`smallest-${mode}`);
        await setWindowSize(720, 680);
        await waitFor(`the ${mode} footer with its key caps`, fits(true), 60000, { describe: async () => JSON.stringify(await footerFit()) });
        // The other mode, once the window has eased to its size.
        key("shift+Tab");
        await waitFor("the other mode at its size", async () =>
          (await driver.executeScript("return document.querySelector('[data-mode]').dataset.mode")) !== mode &&
          windowSize(launcherWindow()).join("x") === (mode === "search" ? "720x320" : "720x680"),
        );
      }
    } finally {
      await setWindowSize(720, 680);
    }
    await waitFor("the search field to come back", () => driver.executeScript("return !!document.querySelector('[cmdk-input]')"));
  });

  await check("an edit made outside the program refreshes the list", async () => {
    await searchFor("keep", (rows) => rows.length === 1 && rows[0].title === "Keep me");
    writePromptFile(vault, "keep-me.md", promptText("Keep me edited outside", "Changed by another editor."));
    writePromptFile(vault, "kept-new.md", promptText("Keep this new one", "Added by another editor."));
    await waitFor("the list to follow the files", async () => {
      const titles = (await pageRows()).map((row) => row.title).sort();
      return JSON.stringify(titles) === JSON.stringify(["Keep me edited outside", "Keep this new one"]);
    });
    await shot("edited-outside");
  });

  // The menu's accelerators (Ctrl+R, Ctrl+comma) and the page's key table
  // name the same keys: one press must act once. The page writes down the
  // keys it sees in its session storage, which survives a reload.
  const recordKeys = () =>
    driver.executeScript(`
      window.addEventListener("keydown", (event) => {
        const seen = JSON.parse(sessionStorage.getItem("keysSeen") ?? "[]");
        sessionStorage.setItem("keysSeen", JSON.stringify([...seen, event.key]));
      }, true);`);
  const keysSeen = async () => JSON.parse((await driver.executeScript("return sessionStorage.getItem('keysSeen')")) ?? "[]");

  // Each document counts the reload events it hears into the session storage.
  const countReloads = () =>
    driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__QUILLBEACON__.listen("app://reload", () => {
        sessionStorage.setItem("reloads", String(Number(sessionStorage.getItem("reloads") ?? 0) + 1));
      }, { target: null }).then(() => done());`);

  await check("Ctrl+R reloads the page once", async () => {
    await fromSearch();
    await driver.executeScript("sessionStorage.removeItem('keysSeen'); sessionStorage.removeItem('reloads'); window.beforeReload = true;");
    await countReloads();
    await recordKeys();
    key("ctrl+r");
    await waitFor("the page to reload", () => driver.executeScript("return window.beforeReload === undefined"));
    await waitFor("the launcher view", () => driver.executeScript("return !!document.querySelector('[data-view=launcher]')"));
    // (The engine works performance.timeOrigin out again from the wall clock
    // at each read: a mark of this document's own tells it from a later one.)
    await driver.executeScript("window.afterFirstReload = true");
    await countReloads();
    await recordKeys();
    // A second reload of the same press was sent before a later key reaches
    // the page: the shell hands both to the page in the order they came.
    key("Shift_L");
    await waitFor("the page to see a later key", async () => (await keysSeen()).includes("Shift"));
    expectEqual(await driver.executeScript("return sessionStorage.getItem('reloads')"), "1");
    expectEqual(await driver.executeScript("return window.afterFirstReload === true"), true);
    // The accelerator took the key: the page's own reload key never saw it.
    expectEqual((await keysSeen()).includes("r"), false);
  });

  // The session's last check: it leaves the settings window in front.
  await check("Ctrl+comma opens one settings window, once", async () => {
    await driver.executeScript("sessionStorage.removeItem('keysSeen')");
    await recordKeys();
    await fromSearch();
    key("ctrl+comma");
    await waitFor("the settings window", () => findXWindow(env, "Quillbeacon · Settings"));
    await waitFor("its page", async () => (await driver.getAllWindowHandles()).length >= 2);
    // A key the accelerator left to the page reached it before the event that
    // opened the window: both go to the page's web process on one connection.
    expectEqual((await driver.getAllWindowHandles()).length, 2);
    expectEqual((await keysSeen()).includes(","), false);
    await shot("settings-opened");
  }, { leaves: null });
} finally {
  await quit();
}

// A start in enhancer mode, at the size the enhancer left (each monitor's
// saved size), as the last use left the settings; then the switch to search.
const settingsFile = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json");
const settings = JSON.parse(readFileSync(settingsFile, "utf8"));
settings.app_mode = "enhancer";
settings.window_sizes = Object.fromEntries(Object.keys(settings.window_sizes ?? {}).map((monitor) => [monitor, [720, 320]]));
writeFileSync(settingsFile, JSON.stringify(settings));
({ driver, env, quit } = await openSession(webdriver, app, homeEnv));
try {
  await check("started in enhancer mode at the enhancer's size, search gets its own size back and its rows", async () => {
    await waitFor("the enhancer view", () => driver.executeScript("return !!document.querySelector('[data-view=enhancer]')"), 120000);
    await summonLauncher(driver);
    const id = launcherWindow();
    await waitFor("the enhancer's size", () => windowSize(id).join("x") === "720x320");
    key("shift+Tab");
    await waitFor("search at its own size, with rows", async () => windowSize(id).join("x") === "720x680" && (await pageRows()).length > 0);
    await shot("restarted-in-enhancer-then-search");
  });
} finally {
  await quit();
}

finish();
