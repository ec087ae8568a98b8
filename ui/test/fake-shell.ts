// An in-memory window shell for the page's tests: it installs the bridge
// global, passes replies through JSON as the real shell does, applies the
// permission table to plugin calls and runs the event plugin.
import type { ShellEvent, ShellGlobal } from "@/shell/bridge";
import { refusal } from "./permissions";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

interface Listener {
  eventId: number;
  event: string;
  target: string | null;
  deliver: (event: ShellEvent) => void;
}

export class FakeShell {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private listeners: Listener[] = [];
  private nextEventId = 1;
  private nextHandler = 1;
  private readonly pending = new Map<number, (event: ShellEvent) => void>();

  constructor(readonly label: string) {}

  /** Answers `cmd` with the handler's value; a thrown value becomes the error. */
  handle(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Puts `handler` in front of the current handler of `cmd`, which it may call. */
  around(cmd: string, handler: (args: Record<string, unknown>, previous: CommandHandler) => unknown): this {
    const previous = this.handlers.get(cmd) ?? ((args) => this.run(cmd, args, false));
    return this.handle(cmd, (args) => handler(args, previous));
  }

  /** Sends an event to every window (target null) or to one label. */
  emit(event: string, payload: unknown = null, target: string | null = null): void {
    for (const listener of this.listeners) {
      const reaches = listener.target === null || target === null || listener.target === target;
      if (listener.event === event && reaches) {
        listener.deliver({ event, id: listener.eventId, payload: structuredClone(payload) });
      }
    }
  }

  listenerCount(event: string): number {
    return this.listeners.filter((listener) => listener.event === event).length;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  install(): this {
    const global: ShellGlobal = Object.freeze({
      label: this.label,
      invoke: (cmd: string, args: Record<string, unknown>) => this.invoke(cmd, args),
      listen: async (event: string, handler: (event: ShellEvent) => void, { target }: { target: string | null }) => {
        const id = this.nextHandler++;
        this.pending.set(id, handler);
        const eventId = await this.invoke("plugin:event|listen", { event, target, handler: id });
        return () => this.invoke("plugin:event|unlisten", { event, eventId });
      },
    });
    globalThis.__QUILLBEACON__ = global;
    return this;
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: structuredClone(args) });
    let envelope: string;
    try {
      const value = await this.run(cmd, args);
      envelope = JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      envelope = JSON.stringify({ ok: false, error });
    }
    const reply = JSON.parse(envelope) as { ok: boolean; value?: unknown; error?: unknown };
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  private run(cmd: string, args: Record<string, unknown>, useHandler = true): unknown {
    if (cmd.startsWith("plugin:")) {
      const refused = refusal(this.label, cmd, args);
      if (refused !== null) throw refused;
    }
    const handler = useHandler ? this.handlers.get(cmd) : undefined;
    if (handler !== undefined) return handler(args);
    switch (cmd) {
      case "plugin:event|listen": {
        const eventId = this.nextEventId++;
        const deliver = this.pending.get(args.handler as number);
        this.pending.delete(args.handler as number);
        if (deliver !== undefined) {
          this.listeners.push({ eventId, event: args.event as string, target: args.target as string | null, deliver });
        }
        return eventId;
      }
      case "plugin:event|unlisten":
        this.listeners = this.listeners.filter((listener) => listener.eventId !== args.eventId);
        return null;
      case "plugin:event|emit_to":
        this.emit(args.event as string, args.payload, args.target as string);
        return null;
    }
    if (cmd.startsWith("plugin:")) return null;
    throw `Fake shell has no reply for ${cmd}`;
  }
}

/** Installs a fake shell for a page running in the window `label`. */
export function installFakeShell(label = "main"): FakeShell {
  return new FakeShell(label).install();
}

export function removeFakeShell(): void {
  delete globalThis.__QUILLBEACON__;
}
