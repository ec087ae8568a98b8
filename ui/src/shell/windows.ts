// Window handles over the shell's window plugin: the current window, lookup
// by label and creation of web-view windows.
import { invoke, shellGlobal } from "./bridge";
import { type EventHandler, type Unlisten, listenFor } from "./events";

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

/** A monitor as the shell describes it; positions and sizes in physical pixels. */
export interface Monitor {
  name: string | null;
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
}

export type ResizeDirection = "NorthWest" | "NorthEast" | "SouthWest" | "SouthEast";

/** What a focus loss carries: the showing of the window that it ended, and whether another window of the program took the focus. */
export interface FocusLoss {
  timesShown?: number;
  toOwnWindow?: boolean;
}

/** Events the shell sends to a window about itself. */
export const WindowEvents = {
  focus: "window://focus",
  blur: "window://blur",
  closeRequested: "window://close-requested",
  /** true or false: whether what lies behind the window now shows through it. */
  seeThrough: "window://see-through",
} as const;

/** What a close-request handler may do: keep the window open. */
export interface CloseRequest {
  preventDefault(): void;
}

export class WindowHandle {
  constructor(readonly label: string) {}

  /** Listens to events sent to this window (or to every window). */
  listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    return listenFor(this.label, event, handler);
  }

  show(): Promise<void> {
    return this.call("show");
  }

  /**
   * Hides the window; with the showing a focus loss named, only while no
   * later showing has begun (a late hide never undoes a new show).
   */
  hide(timesShown?: number): Promise<void> {
    return this.call("hide", timesShown === undefined ? {} : { timesShown });
  }

  setFocus(): Promise<void> {
    return this.call("set_focus");
  }

  minimize(): Promise<void> {
    return this.call("minimize");
  }

  /** Asks to close: close-request handlers run first (see onCloseRequested). */
  close(): Promise<void> {
    return this.call("close");
  }

  destroy(): Promise<void> {
    return this.call("destroy");
  }

  /** Inner size in physical pixels. */
  innerSize(): Promise<Size> {
    return invoke<Size>("plugin:window|inner_size", { label: this.label });
  }

  /** Whether what lies behind the window shows through its transparent pixels (a composited screen). */
  isSeeThrough(): Promise<boolean> {
    return invoke<boolean>("plugin:window|is_see_through", { label: this.label });
  }

  scaleFactor(): Promise<number> {
    return invoke<number>("plugin:window|scale_factor", { label: this.label });
  }

  /** The inner top-left corner in physical pixels. */
  innerPosition(): Promise<Position> {
    return invoke<Position>("plugin:window|inner_position", { label: this.label });
  }

  /** The monitor the window is on, or null when the shell knows none. */
  currentMonitor(): Promise<Monitor | null> {
    return invoke<Monitor | null>("plugin:window|current_monitor", { label: this.label });
  }

  /** Sets the inner size in logical pixels. */
  setSize(size: Size): Promise<void> {
    return this.call("set_size", { ...size, unit: "logical" });
  }

  startResizeDragging(direction: ResizeDirection): Promise<void> {
    return this.call("start_resize_dragging", { direction });
  }

  /**
   * Runs `handler` when the window is asked to close. While a listener
   * exists the shell leaves the closing to the page, so the window is
   * destroyed here unless the handler prevents it.
   */
  onCloseRequested(handler: (request: CloseRequest) => void): Promise<Unlisten> {
    return this.listen(WindowEvents.closeRequested, () => {
      let prevented = false;
      handler({ preventDefault: () => (prevented = true) });
      if (!prevented) void this.destroy().catch(() => {});
    });
  }

  private async call(command: string, args: Record<string, unknown> = {}): Promise<void> {
    await invoke(`plugin:window|${command}`, { label: this.label, ...args });
  }
}

/** The window this page runs in; throws outside the shell. */
export function getCurrentWindow(): WindowHandle {
  return new WindowHandle(shellGlobal().label);
}

export async function getAllWindows(): Promise<WindowHandle[]> {
  const labels = await invoke<string[]>("plugin:window|get_all_windows");
  return labels.map((label) => new WindowHandle(label));
}

export async function findWindow(label: string): Promise<WindowHandle | null> {
  const windows = await getAllWindows();
  return windows.find((candidate) => candidate.label === label) ?? null;
}

/** Options of a new web-view window, as the shell's window definitions name them. */
export interface WebviewWindowOptions {
  label: string;
  title: string;
  url: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  decorations: boolean;
  transparent: boolean;
  resizable: boolean;
  alwaysOnTop: boolean;
  skipTaskbar: boolean;
  center: boolean;
  focus: boolean;
  visible: boolean;
}

/** Resolves once the window exists; rejects with the shell's error. */
export async function createWebviewWindow(options: WebviewWindowOptions): Promise<WindowHandle> {
  await invoke("plugin:webview|create_webview_window", { options });
  return new WindowHandle(options.label);
}
