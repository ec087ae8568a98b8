// The display form of a result, made so that the page keeps answering
// whatever the service sends. The XML formatter's time grows far faster
// than the text on some replies (a start tag followed by a long run of
// escaped quotes takes minutes at 400 KB), so a text that may be XML goes
// to a worker; one the worker has not formatted within the deadline is
// shown as it is, and that worker is stopped. A text with a very long line
// is shown without highlighting.
import type { FormatAnswer, FormatJob } from "./format-job";
import type { DisplayForm } from "./reply-text";

/**
 * Counted from the worker's start on the text, so that a slow start of the
 * worker itself (its script loads on first use) never leaves a well-formed
 * result unformatted; a reply of a few kilobytes formats in milliseconds.
 */
export const FORMAT_DEADLINE_MS = 1000;

/** The part of a `Worker` the former uses. */
export interface FormatWorker {
  postMessage(job: FormatJob): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<FormatAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/**
 * The editor draws a line whole, with every mark of its highlighting, and a
 * line of a few hundred kilobytes can hold a few hundred thousand: drawing
 * it would hold the page for seconds. A form with a longer line is shown
 * without highlighting.
 */
export const LONGEST_HIGHLIGHTED_LINE = 10_000;

function hasLongLine(text: string): boolean {
  for (let start = 0; start < text.length; ) {
    const end = text.indexOf("\n", start);
    if ((end < 0 ? text.length : end) - start > LONGEST_HIGHLIGHTED_LINE) return true;
    if (end < 0) break;
    start = end + 1;
  }
  return false;
}

const shownAs = (form: DisplayForm): DisplayForm => (hasLongLine(form.formatted) ? { ...form, language: "text" } : form);
const asItIs = (text: string) => shownAs({ formatted: text, language: "markdown" });

/**
 * The display form when it needs no worker: only a text that begins with a
 * tag (after white space) can be one XML element; any other is Markdown.
 */
export function displayFormAtOnce(text: string): DisplayForm | null {
  return /^\s*</.test(text) ? null : asItIs(text);
}

interface Job {
  id: number;
  text: string;
  settle: (form: DisplayForm) => void;
  deadline?: ReturnType<typeof setTimeout>;
}

/** Makes display forms one at a time in a worker of its own, made when first needed. */
export class DisplayFormer {
  private worker: FormatWorker | null = null;
  private job: Job | null = null;
  private lastId = 0;

  constructor(
    private readonly makeWorker: () => FormatWorker,
    private readonly deadlineMs = FORMAT_DEADLINE_MS,
  ) {}

  /** The display form of `text`. A newer call gives up the text in hand, which settles as it is. */
  form(text: string): Promise<DisplayForm> {
    this.giveUp();
    const atOnce = displayFormAtOnce(text);
    if (atOnce) return Promise.resolve(atOnce);
    return new Promise((resolve) => {
      const job: Job = {
        id: ++this.lastId,
        text,
        settle: (form) => {
          clearTimeout(job.deadline);
          if (this.job === job) this.job = null;
          resolve(form);
        },
      };
      this.job = job;
      this.running().postMessage({ id: job.id, text });
    });
  }

  /** Stops the worker; the text in hand settles as it is. A later call makes a new worker. */
  stop(): void {
    this.giveUp();
    this.worker?.terminate();
    this.worker = null;
  }

  // The worker may be busy with the text in hand for a long time: a new one
  // takes the next text at once.
  private giveUp(): void {
    const job = this.job;
    if (!job) return;
    this.worker?.terminate();
    this.worker = null;
    job.settle(asItIs(job.text));
  }

  private running(): FormatWorker {
    if (this.worker) return this.worker;
    const worker = this.makeWorker();
    worker.onmessage = ({ data }) => {
      const job = this.job;
      if (!job || data.id !== job.id) return;
      if ("form" in data) job.settle(shownAs(data.form));
      else job.deadline = setTimeout(() => this.stop(), this.deadlineMs);
    };
    // A worker that cannot run formats nothing; its texts are shown as they
    // are. An error of a worker given up since concerns no text in hand.
    worker.onerror = () => {
      if (this.worker === worker) this.stop();
    };
    this.worker = worker;
    return worker;
  }
}

export const startFormatWorker = (): FormatWorker =>
  new Worker(new URL("./format.worker.ts", import.meta.url), { type: "module" });
