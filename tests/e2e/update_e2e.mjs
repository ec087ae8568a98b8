// End-to-end test of an update in the real program. The program users start
// and the test build of the full program (the shipped sources with a
// loopback update source and a key the test makes) are installed into a
// prefix; a loopback server offers the next
// version, signed with that key. The update is offered about 2 s after the
// page loads; a tampered archive is refused with the dialog's error and the
// installed program stays as it was; the signed one downloads with progress,
// is installed, and "Install & Restart" restarts the same process into the
// new version, which the test then quits as a user does (Ctrl+Q in its
// launcher): the driver's session ended with the process it started.
// Screenshots go to --out.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import {
  argument,
  checks,
  desktop,
  expectEqual,
  makeHome,
  openSession,
  processTree,
  requireTools,
  screenshotXWindow,
  stillRuns,
  waitFor,
} from "./harness.mjs";

const front = argument("--program");
const current = argument("--current");
const next = argument("--next");
const currentVersion = argument("--current-version");
const nextVersion = argument("--next-version");
const releaseTool = argument("--release-tool");
const out = argument("--out");
const webdriver = await requireTools(["import", "xdotool"]);
const { By } = webdriver;
const { check, finish } = checks();
mkdirSync(out, { recursive: true });
const WAIT_MS = 120000;

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

// --- The installation: the program in <prefix>/bin, the current version's
// library and its resources beside it.
const { home, env: homeEnv } = makeHome();
const prefix = join(home, "prefix");
const installed = join(prefix, "bin", "quillbeacon");
const installedLibrary = join(prefix, "lib", "quillbeacon", "libquillbeacon.so");
for (const folder of ["bin", "lib/quillbeacon", "share/quillbeacon"]) mkdirSync(join(prefix, folder), { recursive: true });
copyFileSync(front, installed);
chmodSync(installed, 0o755);
copyFileSync(current, installedLibrary);
writeFileSync(join(prefix, "share", "quillbeacon", "CHANGELOG.md"), "# Changelog\n");
const installedBefore = [sha256(installed), sha256(installedLibrary)];

// No migration dialog: the migration is done.
const configDir = join(homeEnv.XDG_CONFIG_HOME, "com.korvane.quillbeacon");
mkdirSync(configDir, { recursive: true });
writeFileSync(join(configDir, ".migration_completed"), "");

// --- The release, signed with a fresh key.
const release = join(home, "release");
mkdirSync(release);
const made = spawnSync(releaseTool, [release, nextVersion, front, next], { encoding: "utf8" });
if (made.status !== 0) throw new Error(`the release tool failed: ${made.stderr}`);
const archive = readFileSync(join(release, "quillbeacon.tar.gz"));
const tampered = Buffer.from(archive);
tampered[Math.floor(tampered.length / 2)] ^= 0xff;

// --- The loopback update server. The archive pauses halfway until the
// test has seen the progress, so the page is met while downloading.
const server = {
  served: archive,
  manifestRequests: [],
  halfwaySent: null,
  resume: null,
};
const arch = { x64: "x86_64", arm64: "aarch64" }[process.arch] ?? process.arch;
const http = createServer((request, response) => {
  const base = `http://127.0.0.1:${http.address().port}`;
  if (request.url === "/releases/linux/latest.json") {
    server.manifestRequests.push(Date.now());
    response.setHeader("content-type", "application/json");
    response.end(
      JSON.stringify({
        version: nextVersion,
        notes: "Faster search.",
        date: "2026-03-05",
        platforms: {
          [`linux-${arch}`]: { url: `${base}/quillbeacon.tar.gz`, signature: readFileSync(join(release, "signature"), "utf8") },
        },
      }),
    );
  } else if (request.url === "/quillbeacon.tar.gz") {
    const bytes = server.served;
    const half = Math.floor(bytes.length / 2);
    response.writeHead(200, { "content-type": "application/gzip", "content-length": bytes.length });
    response.write(bytes.subarray(0, half), () => {
      let resume;
      const resumed = new Promise((resolve) => (resume = resolve));
      server.resume = resume;
      server.halfwaySent?.();
      resumed.then(() => response.end(bytes.subarray(half)));
    });
  } else {
    response.statusCode = 404;
    response.end();
  }
});
await new Promise((resolve) => http.listen(0, "127.0.0.1", resolve));
const halfway = () => new Promise((resolve) => (server.halfwaySent = resolve));

const startLog = join(home, "starts.log");
const starts = () => (existsSync(startLog) ? readFileSync(startLog, "utf8").trim().split("\n").filter(Boolean) : []);
const programEnv = {
  ...homeEnv,
  QB_TEST_UPDATE_PORT: String(http.address().port),
  QB_TEST_UPDATE_PUBLIC_KEY: readFileSync(join(release, "public-key"), "utf8").trim(),
  QB_TEST_START_LOG: startLog,
};

/** A session of the installed program; resolves once the update is offered. */
async function offeredSession() {
  const startsBefore = starts().length;
  const { driver, env, quit } = await openSession(webdriver, installed, programEnv);
  const dialog = () =>
    driver.executeScript(`
      const dialog = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('#update-description'));
      return dialog ? JSON.stringify({ title: dialog.querySelector('h2').textContent, text: dialog.innerText }) : null;`)
      .then((text) => (text ? JSON.parse(text) : null));
  const waitForDialog = async (what, test) => {
    let last;
    await driver.wait(async () => test((last = await dialog().catch(() => null))), WAIT_MS, `timed out waiting for ${what}`);
    return last;
  };
  await waitForDialog("the offer", (d) => d?.title === `Update Available: ${nextVersion}`);
  const [version, pid] = starts()[startsBefore].split(" ");
  return {
    driver,
    env,
    quit,
    pid: Number(pid),
    version,
    waitForDialog,
    clickButton: (name) => driver.findElement(By.xpath(`//button[normalize-space()='${name}']`)).click(),
    screenshot: (name) => screenshotXWindow(env, "root", join(out, `${name}.png`)),
    timeOrigin: () => driver.executeScript("return performance.timeOrigin"),
  };
}

try {
  server.served = tampered;
  let session = await offeredSession();
  try {
    await check("the update is offered about 2 s after the page loads", async () => {
      expectEqual(session.version, currentVersion);
      const loaded = await session.timeOrigin();
      const asked = server.manifestRequests.at(-1) - loaded;
      if (!(asked >= 1990)) throw new Error(`the manifest was asked for ${asked} ms after the page loaded`);
      const { text } = await session.waitForDialog("the offer", (d) => d !== null);
      for (const line of ["A new version of Quillbeacon is available. Current version:", "Released: "])
        if (!text.includes(line)) throw new Error(`the offer lacks ${JSON.stringify(line)}: ${JSON.stringify(text)}`);
      session.screenshot("update-offered");
    });

    await check("a tampered archive is refused with the dialog's error and the program stays as it was", async () => {
      const paused = halfway();
      await session.clickButton("Download Update");
      await paused;
      server.resume();
      const { text } = await session.waitForDialog("the download's end", (d) => d !== null && !d.text.includes("Downloading"));
      if (!/signature/i.test(text)) throw new Error(`the dialog reads ${JSON.stringify(text)}`);
      expectEqual([sha256(installed), sha256(installedLibrary)], installedBefore);
      expectEqual(readdirSync(prefix).sort(), ["bin", "lib", "share"]);
      session.screenshot("update-refused");
    });
  } finally {
    await session.quit();
  }

  server.served = archive;
  session = await offeredSession();
  try {
    await check("the signed update downloads with progress and is installed", async () => {
      await session.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__progress = [];
        window.__QUILLBEACON__.listen("updater://download-progress", (event) => window.__progress.push(event.payload), { target: "main" }).then(() => done());`);
      const paused = halfway();
      await session.clickButton("Download Update");
      await paused;
      const { text } = await session.waitForDialog("the progress", (d) => /Downloading update\.\.\.\s+[1-9]\d?%/.test(d?.text ?? ""));
      if (!/\d+\.\d MB \/ \d+\.\d MB/.test(text)) throw new Error(`no megabyte line in ${JSON.stringify(text)}`);
      session.screenshot("update-downloading");
      server.resume();

      await session.waitForDialog("the installed update", (d) => d?.title === "Update Ready to Install");
      const progress = await session.driver.executeScript("return window.__progress");
      expectEqual(progress[0], { event: "Started", data: { contentLength: archive.length } });
      expectEqual(progress.at(-1), { event: "Finished", data: {} });
      const received = progress.filter((p) => p.event === "Progress").reduce((sum, p) => sum + p.data.chunkLength, 0);
      expectEqual(received, archive.length);
      expectEqual([sha256(installed), sha256(installedLibrary)], [sha256(front), sha256(next)]);
      session.screenshot("update-ready");
    });

    await check("Install & Restart starts the same process again as the new version", async () => {
      const before = starts().length;
      // The program may be gone before the driver has its answer to the click.
      await session.clickButton("Install & Restart").catch(() => {});
      await waitFor("the program to start again", () => starts().length > before, WAIT_MS);
      expectEqual(starts().slice(before), [`${nextVersion} ${session.pid}`]);
      expectEqual(readFileSync(`/proc/${session.pid}/cmdline`, "utf8").split("\0")[0], installed);
    });

    await check("the new version shows its launcher and Ctrl+Q in it ends the program", async () => {
      const program = processTree(session.pid);
      const { key, launcherWindow, activeWindow } = desktop(session.env);
      const launcher = await waitFor("the new version's launcher", launcherWindow, WAIT_MS);
      await waitFor("the launcher to have the focus", () => activeWindow() === launcher, WAIT_MS);
      key("ctrl+q");
      await waitFor("the new version to end", () => !program.some(stillRuns), WAIT_MS);
    });
  } finally {
    await session.quit();
  }
} finally {
  http.close();
}

finish();
