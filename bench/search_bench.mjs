// Search in the real program, through the bridge: one `search_prompts` call
// (a page of 20 and the total) per keystroke, timed inside the page, on a
// vault of prompt files written by `vault_bench --write-vault`; beside it,
// ripgrep scanning the same folder on every keystroke.
// `--quick` uses 1,000 files and a few keystrokes (CI); the default 10,000.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { argument, invokeInPage, makeHome, requireTools, SKIP, sleep, startSession } from "../tests/e2e/harness.mjs";

const quick = process.argv.includes("--quick");
const FILES = quick ? 1000 : 10000;
const ROUNDS = quick ? 1 : 5;
// What a user types: every prefix of each phrase is one keystroke.
const PHRASES = quick ? ["a", "write"] : ["a", "write", "the", "developer e", "act as a", "translate", "python code"];
const KEYSTROKES = PHRASES.flatMap((phrase) => [...phrase].map((_, i) => phrase.slice(0, i + 1)).filter((q) => q.trim()));

const webdriver = await requireTools(["rg"]);
if (!process.argv.includes("--program") || !process.argv.includes("--vault-writer")) {
  console.log("usage: node search_bench.mjs [--quick] --program PATH --vault-writer PATH_OF_VAULT_BENCH");
  process.exit(2);
}
const program = resolve(argument("--program"));
const folder = mkdtempSync(join(tmpdir(), "qb-search-bench-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
const written = spawnSync(resolve(argument("--vault-writer")), ["--write-vault", folder, String(FILES)], { encoding: "utf8" });
if (written.status !== 0 || /skipped/.test(written.stdout)) {
  console.log(`skipped: no vault written (${written.stdout.trim() || written.stderr.trim()})`);
  process.exit(SKIP);
}

const { env } = makeHome();
mkdirSync(join(env.XDG_CONFIG_HOME, "com.korvane.quillbeacon"), { recursive: true });
writeFileSync(join(env.XDG_CONFIG_HOME, "com.korvane.quillbeacon", "quillbeacon.json"), JSON.stringify({ vault_path: folder }));
const { driver } = await startSession(webdriver, program, env);

// The stored vault has no cache yet: the program indexes it at start.
const deadline = Date.now() + 600000;
for (;;) {
  const reply = await invokeInPage(driver, "search_prompts", { query: "", limit: 1, offset: 0 });
  if (reply.ok && reply.value.total >= FILES) break;
  if (Date.now() > deadline) throw new Error(`the vault was not indexed: ${JSON.stringify(reply)}`);
  await sleep(500);
}

// Timed in the page: the bridge call and its reply, as the page sees them.
const inPage = JSON.parse(
  await driver.executeAsyncScript(
    `const [keystrokes, rounds, done] = arguments;
     (async () => {
       const times = [];
       for (let round = 0; round < rounds; round++)
         for (const query of keystrokes) {
           const start = performance.now();
           await window.__QUILLBEACON__.invoke("search_prompts", { query, limit: 20, offset: 0 });
           times.push([query, performance.now() - start]);
         }
       done(JSON.stringify(times));
     })().catch((error) => done(JSON.stringify({ error: String(error) })));`,
    KEYSTROKES,
    ROUNDS,
  ),
);
if (inPage.error) throw new Error(inPage.error);
await driver.quit();

const grep = [];
for (let round = 0; round < ROUNDS; round++)
  for (const query of KEYSTROKES) {
    const start = performance.now();
    spawnSync("rg", ["--ignore-case", "--fixed-strings", "--files-with-matches", "--", query, folder], { stdio: "ignore" });
    grep.push([query, performance.now() - start]);
  }

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};
const summary = (times) => {
  const ms = times.map(([, t]) => t);
  const worst = times.reduce((a, b) => (b[1] > a[1] ? b : a));
  return [percentile(ms, 0.5), percentile(ms, 0.95), worst];
};
console.log(`load average ${spawnSync("cat", ["/proc/loadavg"], { encoding: "utf8" }).stdout.split(" ").slice(0, 3).join(" ")}`);
console.log(`${FILES} files, ${KEYSTROKES.length} keystrokes x ${ROUNDS} rounds`);
console.log("| figure | p50 | p95 | worst | target |");
for (const [name, times, target] of [
  ["search_prompts in the page", inPage, "p95 at most 25 ms"],
  ["ripgrep over the folder", grep, ""],
]) {
  const [p50, p95, [query, worst]] = summary(times);
  console.log(`| ${name} | ${p50.toFixed(1)} ms | ${p95.toFixed(1)} ms | ${worst.toFixed(1)} ms ("${query}") | ${target} |`);
}
process.exit(0);
