// The page's only door to the window shell. The shell injects one frozen
// global per web view; everything else in the page goes through this module.

/** One event as the shell hands it to a listener. */
export interface ShellEvent<T = unknown> {
  event: string;
  /** The id the shell gave the listener when it was registered. */
  id: number;
  payload: T;
}

/** The global that the shell's user script defines before the page runs. */
export interface ShellGlobal {
  readonly label: string;
  /**
   * Resolves with the reply value; rejects with the error value as sent, or
   * with the text "No reply came to <cmd>" when the call got no reply.
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Registers a listener through "plugin:event|listen": a null target hears
   * the event whoever it was sent to, a label only what reaches that window.
   */
  listen(
    event: string,
    handler: (event: ShellEvent) => void,
    options: { target: string | null },
  ): Promise<() => unknown>;
}

// Defined on the page's global object, the window.
declare global {
  var __QUILLBEACON__: ShellGlobal | undefined;
}

/** The "inside the shell" marker: false in a plain browser. */
export function isInShell(): boolean {
  return globalThis.__QUILLBEACON__ !== undefined;
}

export function shellGlobal(): ShellGlobal {
  const shell = globalThis.__QUILLBEACON__;
  if (shell === undefined) {
    throw new Error("Not running inside the Quillbeacon window shell");
  }
  return shell;
}

/**
 * Sends one command to the backend or to the shell. Resolves with the reply
 * value; rejects with the error value exactly as sent (a plain text for
 * application commands).
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await shellGlobal().invoke(cmd, args)) as T;
}

/** `invoke` for a command whose reply the caller does not need. */
export async function run(cmd: string, args?: Record<string, unknown>): Promise<void> {
  await invoke(cmd, args);
}
