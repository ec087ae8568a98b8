// One text to pretty-print, as the result view hands it to its formatting
// worker, and how the worker answers.
import { type DisplayForm, displayForm } from "./reply-text";

export interface FormatJob {
  id: number;
  text: string;
}

/** First that the worker has begun the job, then its display form. */
export type FormatAnswer = { id: number; started: true } | { id: number; form: DisplayForm };

export function answerFormatJob(job: FormatJob, post: (answer: FormatAnswer) => void): void {
  post({ id: job.id, started: true });
  post({ id: job.id, form: displayForm(job.text) });
}
