// Imports flow shared (shell, kit, lib) → features → screens → app, never
// back. A feature or a screen is reached from outside only through its public
// entry, no two features need each other, and a screen uses features, never
// another screen.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../src");
const IMPORT = /(?:import|export)\s[^"']*?from\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;

const LAYERS = ["shell", "kit", "lib", "features", "screens", "app"] as const;

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** Each import of a file as a path below src/ ("features/vault/api"); imports from outside src/ are left out. */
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
/** "features/vault" for any path inside that feature (or screen); undefined in the shared folders and the app. */
const unitOf = (path: string) => {
  const [top, name] = path.split("/");
  return (top === "features" || top === "screens") && name !== undefined ? `${top}/${name}` : undefined;
};
const importsWhere = (keep: (from: string, to: string) => boolean) =>
  files.flatMap((file) => file.imports.filter((to) => keep(file.path, to)).map((to) => `${file.path} → ${to}`));

describe("import direction", () => {
  it("has every source file in one of the layers", () => {
    const outside = files
      .map((file) => file.path)
      .filter((path) => !(LAYERS as readonly string[]).includes(layer(path)) && !/^[^/]+\.d\.ts$/.test(path));
    expect(outside).toEqual([]);
  });

  it.each([
    ["shell", ["kit", "lib", "features", "screens", "app"]],
    ["kit", ["shell", "features", "screens", "app"]],
    ["lib", ["shell", "kit", "features", "screens", "app"]],
    ["features", ["screens", "app"]],
    ["screens", ["app"]],
  ])("%s imports nothing from %j", (from, forbidden) => {
    expect(importsWhere((path, to) => layer(path) === from && forbidden.includes(layer(to)))).toEqual([]);
  });

  it("keeps each screen apart from the others", () => {
    const offending = importsWhere(
      (path, to) => layer(path) === "screens" && layer(to) === "screens" && unitOf(to) !== unitOf(path),
    );
    expect(offending).toEqual([]);
  });

  it("reaches a feature or a screen from outside only through its public entry", () => {
    const offending = importsWhere((path, to) => {
      const unit = unitOf(to);
      return unit !== undefined && unit !== unitOf(path) && to !== unit && to !== `${unit}/index`;
    });
    expect(offending).toEqual([]);
  });

  it("has no cycle between features", () => {
    const uses = new Map<string, Set<string>>();
    for (const file of files) {
      const from = unitOf(file.path);
      if (from === undefined || layer(from) !== "features") continue;
      for (const target of file.imports) {
        const to = unitOf(target);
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
