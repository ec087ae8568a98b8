// End-to-end test of an installed copy: `cmake --install` into a fresh
// prefix, then the installed program, which runs the full program from
// <prefix>/lib/quillbeacon, driven through its page, reads the changelog
// from <prefix>/share/quillbeacon and puts itself into the login items by
// its installed path, started hidden.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { argument, checks, expectEqual, invokeInPage, makeHome, openSession, requireTools } from "./harness.mjs";

const cmake = argument("--cmake");
const build = argument("--build");
const changelog = argument("--changelog");

const webdriver = await requireTools();
// A space in the path, as a home folder may hold one.
const prefix = mkdtempSync(join(tmpdir(), "qb prefix-"));
process.on("exit", () => rmSync(prefix, { recursive: true, force: true }));
const installed = spawnSync(cmake, ["--install", build, "--prefix", prefix], { encoding: "utf8" });
if (installed.status !== 0) {
  console.log(`not ok - cmake --install failed: ${installed.stderr}`);
  process.exit(1);
}
const program = join(prefix, "bin", "quillbeacon");

const { check, finish } = checks();
const menuEntry = readFileSync(join(prefix, "share/applications/com.korvane.quillbeacon.desktop"), "utf8");
const line = (entry, key) => entry.split("\n").find((text) => text.startsWith(`${key}=`));
await check("the desktop entry names the installed program, with its icons beside it", async () => {
  if (!menuEntry.includes(`\nExec="${program}"\n`)) throw new Error(menuEntry);
  for (const size of ["32x32", "128x128", "256x256"])
    if (!existsSync(join(prefix, `share/icons/hicolor/${size}/apps/com.korvane.quillbeacon.png`))) throw new Error(size);
});

const { env } = makeHome();
const { driver, quit } = await openSession(webdriver, program, env);
try {
  const invoke = (cmd, args) => invokeInPage(driver, cmd, args);
  await check("the changelog is read from the installed resources", async () => {
    expectEqual(await invoke("read_changelog"), { ok: true, value: readFileSync(changelog, "utf8") });
  });
  await check("launch at login starts the installed program hidden, shown as its menu entry shows it", async () => {
    expectEqual(await invoke("plugin:autostart|enable"), { ok: true, value: null });
    const item = readFileSync(join(env.XDG_CONFIG_HOME, "autostart/com.korvane.quillbeacon.desktop"), "utf8");
    if (!item.includes(`\nExec="${program}" --hidden\n`)) throw new Error(item);
    for (const key of ["Name", "Comment", "Icon"]) expectEqual(line(item, key), line(menuEntry, key));
    expectEqual(await invoke("plugin:autostart|is_enabled"), { ok: true, value: true });
  });
} finally {
  await quit();
}

finish();
