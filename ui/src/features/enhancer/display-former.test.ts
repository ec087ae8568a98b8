import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DisplayFormer, FORMAT_DEADLINE_MS, type FormatWorker, LONGEST_HIGHLIGHTED_LINE } from "./display-former";
import { answerFormatJob, type FormatAnswer, type FormatJob } from "./format-job";

/** A worker the test steps through: each job waits until the test starts and finishes it. */
class SteppedWorker implements FormatWorker {
  onmessage: ((event: MessageEvent<FormatAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  jobs: FormatJob[] = [];
  terminated = false;

  postMessage(job: FormatJob): void {
    this.jobs.push(job);
  }
  terminate(): void {
    this.terminated = true;
  }
  private answer(data: FormatAnswer): void {
    this.onmessage?.({ data } as MessageEvent<FormatAnswer>);
  }
  start(): void {
    this.answer({ id: this.jobs.at(-1)!.id, started: true });
  }
  /** The error event of a worker that cannot run (its script failed). */
  fail(): void {
    this.onerror?.({} as ErrorEvent);
  }
  /** Starts the last job and answers it with the real formatter's form. */
  finish(): void {
    answerFormatJob(this.jobs.at(-1)!, (data) => this.answer(data));
  }
}

const XML = "<task><goal>Write</goal></task>";
const FORMATTED = { formatted: "<task>\n  <goal>\n    Write\n  </goal>\n</task>", language: "xml" };
const asItIs = (text: string) => ({ formatted: text, language: "markdown" });

let workers: SteppedWorker[];
let former: DisplayFormer;
beforeEach(() => {
  vi.useFakeTimers();
  workers = [];
  former = new DisplayFormer(() => {
    const worker = new SteppedWorker();
    workers.push(worker);
    return worker;
  });
});
afterEach(() => vi.useRealTimers());

/** Whether `promise` has settled, and with what. */
async function settled<T>(promise: Promise<T>): Promise<{ value: T } | null> {
  let outcome: { value: T } | null = null;
  void promise.then((value) => (outcome = { value }));
  await vi.advanceTimersByTimeAsync(0);
  return outcome;
}

describe("DisplayFormer", () => {
  it.each([
    ["prose", "Write a *short* story"],
    ["prose that mentions a tag later", "Use <b> sparingly"],
    ["the empty text", ""],
  ])("gives %s as Markdown at once, without a worker", async (_case, text) => {
    expect(await former.form(text)).toEqual(asItIs(text));
    expect(workers).toHaveLength(0);
  });

  it("gives the worker's form of a text that may be XML", async () => {
    const form = former.form(`  ${XML}`);
    expect(workers[0]!.jobs).toEqual([{ id: 1, text: `  ${XML}` }]);
    workers[0]!.finish();
    expect(await form).toEqual(FORMATTED);
  });

  it("counts the deadline from the worker's start, not from the request", async () => {
    const form = former.form(XML);
    await vi.advanceTimersByTimeAsync(FORMAT_DEADLINE_MS * 5);
    expect(await settled(form)).toBeNull();
    workers[0]!.finish();
    expect(await form).toEqual(FORMATTED);
  });

  it("shows a text not formatted within the deadline as it is, and stops that worker", async () => {
    const form = former.form(XML);
    workers[0]!.start();
    await vi.advanceTimersByTimeAsync(FORMAT_DEADLINE_MS - 1);
    expect(await settled(form)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(await form).toEqual(asItIs(XML));
    expect(workers[0]!.terminated).toBe(true);

    // A late answer of the stopped worker changes nothing; the next text has a worker of its own.
    workers[0]!.finish();
    const next = former.form(XML);
    expect(workers).toHaveLength(2);
    workers[1]!.finish();
    expect(await next).toEqual(FORMATTED);
  });

  it("gives up the text in hand for a newer one, which a new worker takes at once", async () => {
    const first = former.form(`${XML} `);
    workers[0]!.start();
    const second = former.form(XML);
    expect(await first).toEqual(asItIs(`${XML} `));
    expect(workers[0]!.terminated).toBe(true);
    workers[1]!.finish();
    expect(await second).toEqual(FORMATTED);
  });

  it("keeps an idle worker for the next text", async () => {
    const first = former.form(XML);
    workers[0]!.finish();
    await first;
    const second = former.form("<a/>");
    expect(workers).toHaveLength(1);
    workers[0]!.finish();
    expect(await second).toEqual({ formatted: "<a/>", language: "xml" });
  });

  describe("shows a text with a line longer than the bound without highlighting", () => {
    const line = (length: number) => "x".repeat(length);

    it.each([
      ["Markdown at the bound", `# Title\n${line(LONGEST_HIGHLIGHTED_LINE)}`, "markdown"],
      ["Markdown over it", `# Title\n${line(LONGEST_HIGHLIGHTED_LINE + 1)}\nend`, "text"],
    ])("%s", async (_case, text, language) => {
      expect(await former.form(text)).toEqual({ formatted: text, language });
    });

    it("an XML form with such a line", async () => {
      const text = `<a>${line(LONGEST_HIGHLIGHTED_LINE + 1)}</a>`;
      const form = former.form(text);
      workers[0]!.finish();
      expect(await form).toEqual({ formatted: `<a>\n  ${line(LONGEST_HIGHLIGHTED_LINE + 1)}\n</a>`, language: "text" });
    });

    it("a reply not formatted in time", async () => {
      const hostile = `<r a="${'\\"'.repeat(LONGEST_HIGHLIGHTED_LINE)}`;
      const form = former.form(hostile);
      workers[0]!.start();
      await vi.advanceTimersByTimeAsync(FORMAT_DEADLINE_MS);
      expect(await form).toEqual({ formatted: hostile, language: "text" });
    });
  });

  it("shows the text as it is when the worker cannot run", async () => {
    const form = former.form(XML);
    workers[0]!.fail();
    expect(await form).toEqual(asItIs(XML));
  });

  // An error the given-up worker had raised may still arrive after a newer
  // text went to a new worker.
  it("lets an error of a worker given up leave the newer text's worker running", async () => {
    void former.form(`${XML} `);
    workers[0]!.start();
    const second = former.form(XML);
    workers[0]!.fail();
    expect(workers[1]!.terminated).toBe(false);
    expect(await settled(second)).toBeNull();
    workers[1]!.finish();
    expect(await second).toEqual(FORMATTED);
  });
});
