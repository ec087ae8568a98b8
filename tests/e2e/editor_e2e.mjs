// End-to-end test of the prompt editor and the enhancer in the real program:
// a vault of prompt files in a fresh home, the first-start dialogs skipped,
// and a loopback enhancement service (ENHANCER_API_BASE). Real input
// (xdotool) summons the launcher, types and saves; files are read from the
// vault and back through the backend; the clipboard is read with xclip;
// another X client stands for the application the user works in.
// Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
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
  startClient,
  toastsInPlace,
  waitFor,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const out = argument("--out");
const webdriver = await requireTools(["xdotool", "xclip", "xmessage", "xprop", "import"]);
const { By } = webdriver;

// The enhancement service: records each request and answers with the next
// queued reply (200 with a text when none is queued).
const requests = [];
const replies = [];
const service = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    requests.push({ method: request.method, url: request.url, body });
    const { status = 200, text = JSON.stringify({ text: "An improved prompt." }) } = replies.shift() ?? {};
    response.writeHead(status, { "content-type": "application/json" });
    response.end(text);
  });
});
await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
service.unref();

const FAVOURITE =
  "---\ntitle: Favourite\naliases: [fav, star]\nis_favorite: true\ntags:\n  - writing\n  - review\n---\n\nThe original body.";
const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, {
  "favourite.md": FAVOURITE,
  "plain.md": promptText("Plain", "A plain prompt."),
});
homeEnv.ENHANCER_API_BASE = `http://127.0.0.1:${service.address().port}`;
const { driver, env, quit } = await openSession(webdriver, app, homeEnv, { skipFirstStart: true });
const { x, key, typeText, pasteText, launcherWindow, activeWindow, clipboardText, summonLauncher: summon, hideLauncherBehind, launcherWithNoDialog, bringLauncherBack } =
  desktop(env, { out });
// Each check leaves the launcher in front with no dialog open, for the next.
const { check, finish } = checks({ leaves: () => launcherWithNoDialog(driver), recover: () => bringLauncherBack(driver) });
const invoke = async (cmd, args) => {
  const reply = await invokeInPage(driver, cmd, args);
  if (!reply.ok) throw new Error(`${cmd} failed: ${JSON.stringify(reply.error)}`);
  return reply.value;
};
const windowHeight = (id) => Number((x("getwindowgeometry", id).match(/Geometry: \d+x(\d+)/) ?? [])[1]);
const windowTop = (id) => Number((x("getwindowgeometry", id).match(/Position: -?\d+,(-?\d+)/) ?? [])[1]);
/** The bottom edge of the desktop's work area (the root window's _NET_WORKAREA). */
const workAreaBottom = () => {
  const [, y, , height] = spawnSync("xprop", ["-root", "_NET_WORKAREA"], { env, encoding: "utf8" }).stdout.match(/\d+/g).map(Number);
  return y + height;
};
const page = (script, ...args) => driver.executeScript(script, ...args);

async function shot(name) {
  await page("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  screenshotXWindow(env, "root", join(out, `${name}.png`));
}

const focusedLabel = () => page("return document.activeElement?.getAttribute('aria-label') ?? null");
const dialogOpen = () => page("return !!document.querySelector('[role=dialog]')");
const searchFieldFocused = () => page("return document.activeElement?.placeholder === 'Search prompts by title or body…'");

const vaultFiles = () => readdirSync(vault).filter((name) => name.endsWith(".md")).sort();
const fileText = (name) => readFileSync(join(vault, name), "utf8");

/** The prompt files that appeared since `before`, once there are `count` of them. */
async function newFiles(before, count = 1) {
  return waitFor(`${count} new prompt file(s)`, () => {
    const added = vaultFiles().filter((name) => !before.includes(name));
    return added.length >= count ? added : null;
  });
}

/** What the backend reads from a file: its row in the browse list and its full body. */
async function readBack(path) {
  const row = await waitFor(`the row of ${path}`, async () => {
    const { results } = await invoke("search_prompts", { query: "", limit: 100, offset: 0 });
    return results.find((candidate) => candidate.file_path === path);
  });
  return { title: row.title, isFavorite: row.is_favorite, body: await invoke("get_full_prompt_body", { filePath: path }) };
}

// Sets a field as typing would (React reads the native value setter's input event).
const setField = (label, text) =>
  page(
    `const field = document.querySelector('[aria-label="' + arguments[0] + '"]');
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
     setter.call(field, arguments[1]);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    label,
    text,
  );

const modeShown = () => page("return document.querySelector('[data-view=launcher]').dataset.mode");
// Each check starts from the launcher as the one before left it, in the mode it needs.
const fromTheLauncher = (mode) => launcherWithNoDialog(driver, mode);

async function openNewPromptEditor() {
  await fromTheLauncher("search");
  key("ctrl+n");
  await waitFor("the editor with the title focused", async () => (await dialogOpen()) && (await focusedLabel()) === "Title");
}

const other = startClient("xmessage", ["-geometry", "+40+40", "the application in front"], env);

try {
  // The result editor is loaded and styled later, under the page's policy.
  await page(`window.__qbViolations = [];
    document.addEventListener("securitypolicyviolation", (event) => window.__qbViolations.push(event.violatedDirective));`);
  const otherWindow = await waitFor("the other client", () => (other.ended(), findXWindow(env, "xmessage")));
  // What the settings window does with a chosen folder: the stored one is only opened at start.
  await invoke("set_vault_directory", { path: vault });
  expectEqual(await invoke("rescan_vault"), 2);
  // Start from the user's own application in front and the launcher hidden.
  await hideLauncherBehind(otherWindow, driver);
  await summon(driver);

  await check("Ctrl+N opens the editor with the title field focused", async () => {
    await openNewPromptEditor();
    await shot("editor-open");
    key("Escape");
    await waitFor("the empty editor to close", async () => !(await dialogOpen()));
  });

  await check('a title with " and \\ saved with Ctrl+Enter gives the exact file text and reads back unchanged', async () => {
    await openNewPromptEditor();
    const before = vaultFiles();
    const title = 'Say "hello" to C:\\temp';
    typeText(title);
    key("Down");
    typeText("Greet the reader.");
    await shot("editor-typed");
    key("ctrl+Return");
    const [added] = await newFiles(before);
    expectEqual(fileText(added), `---\ntitle: "Say \\"hello\\" to C:\\\\temp"\nis_favorite: false\n---\n\nGreet the reader.`);
    expectEqual(await readBack(added), { title, isFavorite: false, body: "Greet the reader." });
    await waitFor("the editor to close", async () => !(await dialogOpen()));
  });

  const question = () => page("return document.querySelector('[role=alertdialog] h2')?.textContent ?? null");
  // Shown and focused on Keep Editing, as a user sees it before answering.
  const questionReady = async () =>
    (await question()) !== null && (await page("return document.activeElement?.textContent")) === "Keep Editing⏎";
  /** Closes the editor, answering its question with a second Escape if it asks. */
  const discardEditor = async () => {
    key("Escape");
    await waitFor("the editor to close or ask", async () => !(await dialogOpen()) || (await questionReady()));
    if (await question()) key("Escape");
    await waitFor("the editor to close", async () => !(await dialogOpen()));
  };

  await check("Ctrl+Enter with the focus on Cancel saves, and Shift+Tab from the buttons moves back without switching the mode", async () => {
    await openNewPromptEditor();
    typeText("Saved from the buttons");
    key("Down");
    typeText("Not lost to Cancel.");
    key("Tab");
    await waitFor("Cancel to have the focus", async () => (await page("return document.activeElement?.textContent")) === "CancelEsc");
    key("shift+Tab");
    await waitFor("the body to have the focus again", async () => (await focusedLabel()) === "Body");
    expectEqual(await modeShown(), "search");
    key("Tab");
    await waitFor("Cancel to have the focus", async () => (await page("return document.activeElement?.textContent")) === "CancelEsc");
    const before = vaultFiles();
    key("ctrl+Return");
    const [added] = await newFiles(before);
    expectEqual(fileText(added), '---\ntitle: "Saved from the buttons"\nis_favorite: false\n---\n\nNot lost to Cancel.');
    await waitFor("the editor to close", async () => !(await dialogOpen()));
  });

  await check("Escape over typed text asks first: Enter keeps the text, a second Escape discards it", async () => {
    await openNewPromptEditor();
    typeText("A long prompt");
    key("Down");
    typeText("typed with care");
    key("Escape");
    await waitFor("the question", question);
    expectEqual(await question(), "Discard this new prompt?");
    expectEqual(await page("return document.activeElement?.textContent"), "Keep Editing⏎");
    await shot("editor-discard-question");
    key("Return");
    await waitFor("the question to close with the body focused", async () => !(await question()) && (await focusedLabel()) === "Body");
    expectEqual(await page("return document.querySelector('[aria-label=Body]').value"), "typed with care");
    expectEqual(await dialogOpen(), true);

    const before = vaultFiles();
    key("Escape");
    await waitFor("the question, ready for keys", questionReady);
    key("Escape");
    await waitFor("the editor to close", async () => !(await dialogOpen()));
    await waitFor("the search field to have the focus", searchFieldFocused);
    expectEqual(vaultFiles(), before);
    if (!launcherWindow()) throw new Error("the Escape that discarded also hid the launcher");
  });

  await check("the title and body fields take the direction of their own text", async () => {
    await openNewPromptEditor();
    const directions = () =>
      page("return ['Title', 'Body'].map((label) => getComputedStyle(document.querySelector('[aria-label=' + label + ']')).direction)");
    typeText("Translate");
    expectEqual(await directions(), ["ltr", "ltr"]);
    try {
      key("ctrl+a", "BackSpace");
      pasteText("ترجمة");
      key("Down");
      pasteText("ترجم الرسالة.");
      await waitFor("the pasted Arabic", async () => (await page("return document.querySelector('[aria-label=Body]').value")) === "ترجم الرسالة.");
      expectEqual(await directions(), ["rtl", "rtl"]);
      await shot("editor-right-to-left");
    } finally {
      await discardEditor();
    }
  });

  await check("awkward titles read back through the backend to the same title and body", async () => {
    // (The title field is one line: it holds no line breaks.)
    const titles = [
      "  spaces at both ends  ",
      "tab\there",
      "nul\0 bell\x07 escape\x1b unit\x1f",
      "del\x7f next\u0085 c1\u009b",
      "line\u2028paragraph\u2029",
      "\ufeffbyte order mark",
      "# not: a [comment] {or} &anchor *alias 'quote'",
      "émoji 🚀 ünïcode",
    ];
    const failures = [];
    for (const [index, title] of titles.entries()) {
      const before = vaultFiles();
      const body = `Body ${index}\n\n  indented line\n"quoted" \\ backslash`;
      await openNewPromptEditor();
      await setField("Title", title);
      await setField("Body", body);
      key("ctrl+Return");
      const [added] = await newFiles(before);
      const read = await readBack(added);
      const codes = (text) => [...text].map((c) => c.codePointAt(0).toString(16));
      if (read.title !== title || read.body !== body)
        failures.push({ title: codes(title), read: codes(read.title), body: read.body, file: fileText(added) });
      await waitFor("the editor to close", async () => !(await dialogOpen()));
    }
    if (failures.length) throw new Error(`titles that did not read back: ${JSON.stringify(failures)}`);
  });

  await check("editing a favourite keeps is_favorite: true and the other header keys", async () => {
    await fromTheLauncher("search");
    key("ctrl+a", "BackSpace");
    typeText("Favourite");
    await waitFor("the favourite to be the selected row", () =>
      page("return document.querySelector('[data-prompt-id][aria-selected=true]')?.dataset.promptId === 'favourite.md'"),
    );
    key("ctrl+k");
    const edit = await waitFor("the row's menu", async () => {
      const items = await driver.findElements(By.xpath("//*[@role='menuitem'][contains(., 'Edit prompt')]"));
      return items[0];
    });
    await edit.click();
    await waitFor("the editor with the loaded body", async () => (await dialogOpen()) && (await focusedLabel()) === "Title");
    expectEqual(await page("return document.querySelector('[aria-label=Body]').value"), "The original body.");
    key("Down", "ctrl+a");
    typeText("The edited body.");
    key("ctrl+Return");
    await waitFor("the file to be saved", () => fileText("favourite.md").endsWith("The edited body."));
    const text = fileText("favourite.md");
    const [, header, body] = text.match(/^---\n([\s\S]*?)\n---\n\n([\s\S]*)$/) ?? [];
    if (header === undefined) throw new Error(`no header in ${JSON.stringify(text)}`);
    const keys = header.split("\n").filter((line) => /^\w/.test(line)).map((line) => line.split(":")[0]);
    expectEqual(keys, ["title", "aliases", "is_favorite", "tags"]);
    for (const kept of ["aliases: [fav, star]", "is_favorite: true", "  - writing\n  - review"]) {
      if (!header.includes(kept)) throw new Error(`the header lost ${JSON.stringify(kept)}: ${JSON.stringify(header)}`);
    }
    expectEqual(body, "The edited body.");
    // The cache follows the file through the folder watcher, a moment later.
    await waitFor("the backend to read the edited file", async () =>
      (await invoke("get_full_prompt_body", { filePath: "favourite.md" })) === "The edited body.",
    );
    expectEqual(await readBack("favourite.md"), { title: "Favourite", isFavorite: true, body: "The edited body." });
    await waitFor("the editor to close", async () => !(await dialogOpen()));
    // Opened from the row's menu, it hands the focus back to the search field.
    await waitFor("the search field to have the focus", searchFieldFocused);
    await shot("favourite-saved");
  });

  await check("a held Ctrl+Enter creates one file and its repeats do nothing more", async () => {
    await fromTheLauncher("search");
    key("ctrl+a", "BackSpace");
    await openNewPromptEditor();
    typeText("Held");
    key("Down");
    typeText("Saved once.");
    const before = vaultFiles();
    const clipboardBefore = clipboardText();
    await page(`window.__qbRepeats = 0;
      window.addEventListener("keydown", (event) => { if (event.key === "Enter" && event.repeat) window.__qbRepeats++; }, true);`);
    x("keydown", "ctrl+Return");
    try {
      await waitFor("the held keys to repeat", () => page("return window.__qbRepeats >= 5"));
    } finally {
      x("keyup", "ctrl+Return");
    }
    await newFiles(before);
    await waitFor("the editor to close", async () => !(await dialogOpen()));
    // The save's reply and the watcher have had their turn once the browse list shows the file.
    await readBack(vaultFiles().find((name) => !before.includes(name)));
    expectEqual(vaultFiles().filter((name) => !before.includes(name)).length, 1);
    if (!launcherWindow()) throw new Error("the held keys reached the list, which copied and hid the window");
    expectEqual(clipboardText(), clipboardBefore);
  });

  await check("a toast lies inside the window over no control: after a save above the footer, after a failed one above the editor", async () => {
    await waitFor("the earlier toasts to go", async () => !(await page("return !!document.querySelector('[data-sonner-toast]')")));
    await openNewPromptEditor();
    typeText("Toast");
    key("Down");
    typeText("Shown above the footer.");
    key("ctrl+Return");
    await waitFor("the editor to close", async () => !(await dialogOpen()));
    expectEqual(await toastsInPlace(driver), { inside: true, covered: [] });
    await shot("toast-after-save");

    key("ctrl+a", "BackSpace");
    typeText("Plain");
    await waitFor("the plain prompt to be the selected row", () =>
      page("return document.querySelector('[data-prompt-id][aria-selected=true]')?.dataset.promptId === 'plain.md'"),
    );
    key("ctrl+k");
    const edit = await waitFor("the row's menu", async () => (await driver.findElements(By.xpath("//*[@role='menuitem'][contains(., 'Edit prompt')]")))[0]);
    await edit.click();
    await waitFor("the editor with the loaded body", async () => (await dialogOpen()) && (await focusedLabel()) === "Title");
    // Gone from the folder meanwhile: the save fails and the editor stays open.
    rmSync(join(vault, "plain.md"), { force: true });
    key("ctrl+Return");
    await waitFor("the failure's toast", () => page("return document.querySelector('[data-sonner-toast]')?.textContent.includes('Failed to update prompt') ?? false"));
    expectEqual(await dialogOpen(), true);
    expectEqual(await toastsInPlace(driver), { inside: true, covered: [] });
    await shot("toast-over-editor");
    key("Escape");
    await waitFor("the editor to close", async () => !(await dialogOpen()));
  });

  await check("a body larger than the vault reads is refused with its reason, and the editor keeps the text", async () => {
    await openNewPromptEditor();
    const before = vaultFiles();
    typeText("Too large");
    const body = "a long line of words\n".repeat(Math.ceil((4.3 * 1024 * 1024) / 21));
    await setField("Body", body);
    key("ctrl+Return");
    const tooLarge = "The prompt is larger than 4 MiB, the most a prompt file may hold; nothing was saved";
    const toastText = () =>
      page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((toast) => toast.textContent).find((text) => text.includes(arguments[0])) ?? null`, tooLarge);
    await waitFor("the toast with the reason", toastText);
    expectEqual(await toastText(), `Failed to create prompt${tooLarge}`);
    expectEqual(await dialogOpen(), true);
    expectEqual(await page("return document.querySelector('[aria-label=Body]').value.length"), body.length);
    expectEqual(await page("return document.querySelector('[aria-label=Title]').value"), "Too large");
    expectEqual(vaultFiles(), before);
    await shot("toast-too-large");
    await discardEditor();
  });

  const enhancerField = async () => {
    const state = await page(`return JSON.stringify({
      mode: document.querySelector("[data-view=launcher]")?.dataset.mode,
      focused: document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName,
    })`);
    if (JSON.parse(state).focused !== "Rough prompt") throw new Error(state);
    return true;
  };
  const resultLines = () => page("return [...document.querySelectorAll('.cm-line')].map((line) => line.textContent)");
  const XML_REPLY = { text: JSON.stringify({ text: "```xml\n<prompt><role>Editor</role><task>Tighten the text</task></prompt>\n```" }) };

  await check("the enhancer sends the rough text and the style, and shows fenced XML formatted", async () => {
    await fromTheLauncher("search");
    // A stored style other than the default, read by the panel when it is first shown.
    await invoke("setEnhancerMode", { mode: "detailed" });
    await driver.findElement(By.css("[aria-label='Switch to enhancer mode']")).click();
    await waitFor("the enhancer with its field focused", enhancerField);
    await waitFor("the stored style in the select", () =>
      page("return document.querySelector(\"[aria-label='Enhancement style']\").textContent === 'Detailed'"),
    );
    const sentBefore = requests.length;
    replies.push(XML_REPLY);
    typeText("make this   better");
    key("ctrl+Return");
    await waitFor("the formatted result", async () => (await resultLines()).length > 1);
    expectEqual(requests.length, sentBefore + 1);
    expectEqual([requests[sentBefore].method, requests[sentBefore].url], ["POST", "/app/enhance-prompt"]);
    const sent = JSON.parse(requests[sentBefore].body);
    expectEqual(Object.keys(sent), ["deviceId", "mode", "prompt"]);
    expectEqual([sent.mode, sent.prompt], ["detailed", "make this   better"]);
    expectEqual(await resultLines(), [
      "<prompt>",
      "  <role>",
      "    Editor",
      "  </role>",
      "  <task>",
      "    Tighten the text",
      "  </task>",
      "</prompt>",
    ]);
    // The editor's chunk and its injected styles are allowed by the page's policy.
    expectEqual(await page("return getComputedStyle(document.querySelector('.cm-content')).color"), "rgb(201, 209, 217)");
    expectEqual(await page("return window.__qbViolations"), []);
    await shot("enhancer-result");
  });

  await check("Ctrl+Shift+C puts the result on the clipboard and hides the window 500 ms later, the focus back on the other client", async () => {
    await fromTheLauncher("enhancer");
    if ((await resultLines()).length === 0) {
      // The check before left no result: one of its own.
      await waitFor("the enhancer field", enhancerField);
      replies.push(XML_REPLY);
      key("ctrl+n");
      typeText("make this better");
      key("ctrl+Return");
      await waitFor("the formatted result", async () => (await resultLines()).length > 1);
    }
    const pressed = Date.now();
    key("ctrl+shift+c");
    await waitFor("the clipboard", () => clipboardText() === "<prompt><role>Editor</role><task>Tighten the text</task></prompt>");
    await waitFor("the launcher to hide", () => !launcherWindow());
    const hiddenAfter = Date.now() - pressed;
    if (hiddenAfter < 450) throw new Error(`hidden after ${hiddenAfter} ms`);
    await waitFor("the other client to be active", () => activeWindow() === otherWindow);
    await summon(driver);
  });

  await check("an error reply shows only its message, and Try again sends the text again", async () => {
    await fromTheLauncher("enhancer");
    await waitFor("the enhancer field", enhancerField);
    key("ctrl+n");
    await waitFor("the cleared field", () => page("return document.activeElement?.value === ''"));
    const sentBefore = requests.length;
    replies.push({ status: 429, text: JSON.stringify({ message: "Daily limit reached", errorCode: "QUOTA" }) });
    typeText("second try");
    key("ctrl+Return");
    const errorText = () => page("return document.querySelector('[data-slot=result-error] p')?.textContent ?? null");
    await waitFor("the error box", errorText);
    expectEqual(await errorText(), "Daily limit reached");
    await shot("enhancer-error");
    replies.push({ text: JSON.stringify({ text: "Plain improved text" }) });
    await driver.findElement(By.xpath("//button[.='Try again']")).click();
    await waitFor("the result of the second request", async () => (await resultLines()).join("\n") === "Plain improved text");
    expectEqual(requests.length, sentBefore + 2);
    expectEqual(JSON.parse(requests[sentBefore + 1].body).prompt, "second try");
  });

  await check("the window follows a tall result up to 680 px, and a long text down to the work area's end", async () => {
    await fromTheLauncher("enhancer");
    const launcher = launcherWindow();
    let tallest = 0;
    const sampler = setInterval(() => (tallest = Math.max(tallest, windowHeight(launcher))), 50);
    try {
      key("ctrl+n");
      await waitFor("the input layout", () => page("return document.querySelector('[data-view=enhancer]').dataset.layout === 'input'"));
      const lines = Array.from({ length: 120 }, (_, n) => `Line ${n + 1} of a long improved prompt.`).join("\n");
      replies.push({ text: JSON.stringify({ text: lines }) });
      typeText("tall");
      key("ctrl+Return");
      await waitFor("the window to fit the tall result", () => windowHeight(launcher) === 680);
      await shot("enhancer-tall-result");
      if (tallest > 680) throw new Error(`the window grew to ${tallest} px`);

      key("ctrl+n");
      await waitFor("the input layout", () => page("return document.querySelector('[data-view=enhancer]').dataset.layout === 'input'"));
      await waitFor("the window back at its input height", () => windowHeight(launcher) === 320);
      await setField("Rough prompt", Array.from({ length: 80 }, (_, n) => `rough note ${n + 1}`).join("\n"));
      await waitFor("the window to grow down to the work area's end", () =>
        Math.abs(windowTop(launcher) + windowHeight(launcher) - workAreaBottom()) <= 1,
      );
      const enhanceVisible = () =>
        page(`const button = [...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("Enhance"));
              const box = button.getBoundingClientRect();
              return box.height > 0 && box.bottom <= innerHeight;`);
      expectEqual(await enhanceVisible(), true);
      await shot("enhancer-long-input");
    } finally {
      clearInterval(sampler);
    }
  });
} finally {
  await quit();
}

finish();
