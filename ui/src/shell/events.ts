// Event helpers over the shell's event plugin.
import { type ShellEvent, invoke, shellGlobal } from "./bridge";

export type EventHandler<T> = (event: ShellEvent<T>) => void;
export type Unlisten = () => void;

/**
 * Registers a listener for events that reach `target` (a window label) or,
 * with null, for the event whoever it was sent to. Resolves to its remover.
 */
export async function listenFor<T>(
  target: string | null,
  event: string,
  handler: EventHandler<T>,
): Promise<Unlisten> {
  // An event already on its way when the listener is removed is dropped here.
  let active = true;
  const deliver = (message: ShellEvent) => {
    if (active) handler(message as ShellEvent<T>);
  };
  const unlisten = await shellGlobal().listen(event, deliver, { target });
  return () => {
    if (!active) return;
    active = false;
    Promise.resolve(unlisten()).catch((error: unknown) => console.debug("Failed to remove event listener:", error));
  };
}

/** Listens to an event from anywhere. */
export function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return listenFor(null, event, handler);
}

/** Sends a named event without payload to every window with that label. */
export async function emitTo(label: string, event: string): Promise<void> {
  await invoke("plugin:event|emit_to", { target: label, event, payload: null });
}

/**
 * Removes listeners that were registered together, once every registration
 * has completed; registrations that failed are skipped.
 */
export function removeWhenRegistered(registrations: readonly Promise<Unlisten>[]): void {
  void Promise.allSettled(registrations).then((results) => {
    for (const result of results) {
      if (result.status === "fulfilled") result.value();
    }
  });
}

/** A registration that logs its failure and then removes nothing. */
export function loggedRegistration(registration: Promise<Unlisten>, failureText: string): Promise<Unlisten> {
  return registration.catch((error: unknown) => {
    console.error(failureText, error);
    return () => {};
  });
}
