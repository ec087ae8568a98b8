// Imports flow shared (shell, kit, lib) → features → app. A feature reaches
// another only through its public entry, and no two features need each other.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../src");
const IMPORT = /(?:import|export)\s[^"']*?from\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** Each import of a file as a path below src/ ("features/vault/api"), or null outside src/. */
function importsOf(file: string): string[] {
  const specifiers = [...readFileSync(file, "utf8").matchAll(IMPORT)].map((match) => match[1] ?? match[2] ?? "");
  return specifiers.flatMap((specifier) => {
    if (specifier.startsWith("@/")) return [specifier.slice(2)];
    if (specifier.startsWith(".")) return [relative(SRC, resolve(dirname(file), specifier))];
    return [];
  });
}

const files = sourceFiles(SRC).map((file) => ({ path: relative(SRC, file), imports: importsOf(file) }));
const layer = (path: string) => path.split("/")[0] ?? "";
const featureOf = (path: string) => (layer(path) === "features" ? path.split("/")[1] : undefined);

describe("import direction", () => {
  it.each([
    ["shell", ["kit", "lib", "features", "app"]],
    ["kit", ["shell", "features", "app"]],
    ["lib", ["shell", "kit", "features", "app"]],
    ["features", ["app"]],
  ])("%s imports nothing from %j", (from, forbidden) => {
    const offending = files
      .filter((file) => layer(file.path) === from)
      .flatMap((file) => file.imports.filter((target) => forbidden.includes(layer(target))).map((t) => `${file.path} → ${t}`));
    expect(offending).toEqual([]);
  });

  it("reaches other features only through their public entry", () => {
    const offending = files.flatMap((file) =>
      file.imports
        .filter((target) => featureOf(target) !== undefined && featureOf(target) !== featureOf(file.path))
        .filter((target) => target !== `features/${featureOf(target)}` && target !== `features/${featureOf(target)}/index`)
        .map((target) => `${file.path} → ${target}`),
    );
    expect(offending).toEqual([]);
  });

  it("has no cycle between features", () => {
    const uses = new Map<string, Set<string>>();
    for (const file of files) {
      const from = featureOf(file.path);
      if (from === undefined) continue;
      for (const target of file.imports) {
        const to = featureOf(target);
        if (to !== undefined && to !== from) uses.set(from, (uses.get(from) ?? new Set()).add(to));
      }
    }
    const cycles: string[] = [];
    const visit = (feature: string, trail: string[]) => {
      if (trail.includes(feature)) {
        cycles.push([...trail.slice(trail.indexOf(feature)), feature].join(" → "));
        return;
      }
      for (const next of uses.get(feature) ?? []) visit(next, [...trail, feature]);
    };
    for (const feature of uses.keys()) visit(feature, []);
    expect(cycles).toEqual([]);
  });
});
