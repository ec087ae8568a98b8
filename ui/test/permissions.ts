// The permission data file the C++ command table is generated from; the fake
// shell reads the same file, so a call a window is not granted fails here as
// it does in the program.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

interface PermissionData {
  windows: string[];
  granted: Record<string, string[]>;
  denied: Record<string, string[]>;
}

const PERMISSIONS_FILE = resolve(dirname(fileURLToPath(import.meta.url)), "../../app/permissions.json");

export const permissions = JSON.parse(readFileSync(PERMISSIONS_FILE, "utf8")) as PermissionData;

// Commands that act on a window may target only the caller's own window.
const OWN_WINDOW_ONLY = new Set(
  [
    "hide",
    "set_position",
    "set_size",
    "close",
    "destroy",
    "minimize",
    "start_dragging",
    "start_resize_dragging",
    "internal_toggle_maximize",
  ].map((command) => `plugin:window|${command}`),
);

/** The shell's refusal text, or null when `label` may make the call. */
export function refusal(label: string, key: string, args: Record<string, unknown>): string | null {
  const granted = permissions.granted[key]?.includes(label) ?? false;
  const denied = permissions.denied[key]?.includes(label) ?? false;
  const foreignTarget = OWN_WINDOW_ONLY.has(key) && args.label !== undefined && args.label !== label;
  return granted && !denied && !foreignTarget ? null : `Command ${key} not allowed by ACL`;
}
