// End-to-end test of the cache following the folder in the real program: a
// stored vault without a cache is indexed after the start, and prompts
// added, changed and deleted while the program was closed are right in the
// search after the next start, with no rescan asked for. And the largest
// kind of prompt file it reads, opened and saved through the page's bridge.
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import {
  argument,
  checks,
  expectEqual,
  invokeInPage,
  makeHome,
  openSession,
  promptText,
  requireTools,
  waitFor,
  writePromptFile,
  writeVault,
} from "./harness.mjs";

const app = argument("--app");
const webdriver = await requireTools();
const { check, finish } = checks();

const { home, env: homeEnv } = makeHome();
const vault = writeVault(home, {
  "kept.md": promptText("Kept", "Summarise the minutes."),
  "gone.md": promptText("Gone", "Translate the glossary."),
  "edited.md": promptText("Edited", "Rewrite the paragraph."),
});

/** One run of the program on the home; `body` gets its `invoke` and a runner of asynchronous page script. */
async function withProgram(body) {
  const { driver, quit } = await openSession(webdriver, app, homeEnv);
  try {
    await body(
      (cmd, args) => invokeInPage(driver, cmd, args),
      (script) => driver.executeAsyncScript(script),
    );
  } finally {
    await quit();
  }
}

const found = async (invoke, query) => {
  const reply = await invoke("search_prompts", { query });
  if (!reply.ok) throw new Error(`search_prompts ${JSON.stringify(query)}: ${reply.error}`);
  return reply.value.results.map((row) => row.file_path).sort();
};

await withProgram(async (invoke) => {
  await check("a stored vault without a cache is indexed after the start", async () => {
    await waitFor("the three prompts", async () => (await invoke("get_vault_state")).value?.file_count === 3, 60000);
    expectEqual((await invoke("get_vault_state")).value.indexed, true);
    expectEqual(await found(invoke, "glossary"), ["gone.md"]);
  });
});

rmSync(join(vault, "gone.md"), { force: true });
writePromptFile(vault, "added.md", promptText("Added", "Outline the proposal."));
writePromptFile(vault, "edited.md", promptText("Edited", "Condense the abstract."));

await withProgram(async (invoke) => {
  await check("after a restart the search shows what the folder holds", async () => {
    await waitFor("the added prompt in the search", async () => (await found(invoke, "proposal")).length === 1, 60000);
    expectEqual(await found(invoke, "glossary"), []);
    expectEqual(await found(invoke, "abstract"), ["edited.md"]);
    expectEqual(await found(invoke, "paragraph"), []);
    expectEqual(await found(invoke, ""), ["added.md", "edited.md", "kept.md"]);
  });
});

// 3 MiB of control characters, which the page's messages carry as six
// bytes each: a prompt the program indexes and opens can be saved.
const controls = "\x01\x02\x1b".repeat(1 << 20);
writePromptFile(vault, "controls.md", promptText("Controls", controls));

await withProgram(async (invoke, page) => {
  await check("a prompt of 3 MiB of control characters opens and saves through the bridge", async () => {
    await waitFor("the prompt in the search", async () => (await found(invoke, "")).includes("controls.md"), 60000);
    // Read and written inside the page, as the editor does, so only the
    // bridge carries the text.
    const saved = await page(
      `const done = arguments[arguments.length - 1];
       const invoke = window.__QUILLBEACON__.invoke;
       invoke("get_prompt_file", { filePath: "controls.md" })
         .then((file) => {
           if (file.body.length !== 3 << 20) throw "opened " + file.body.length + " characters";
           const content = '---\\ntitle: "Controls"\\nis_favorite: false\\n---\\n\\n' + file.body + "saved";
           return invoke("update_vault_file", { filePath: "controls.md", content, loadedHash: file.content_hash });
         })
         .then(() => done("saved"), (error) => done(String(error)));`,
    );
    expectEqual(saved, "saved");
    expectEqual(readFileSync(join(vault, "controls.md"), "utf8"), promptText("Controls", controls + "saved"));
  });
});

finish();
