// What the result view makes of the service's reply and of a failed run.
import formatXml from "xml-formatter";

const OPENING_FENCE = /(^|\n)```\w*\n?/;
// Whitespace after the closing backticks is taken up to the last line break
// that still has text after it.
const CLOSING_FENCE = /\n?```\s*(?=\n|$)/;

/** Removes the first opening fence line and the first closing fence, then trims. */
export function stripFences(reply: string): string {
  return reply.replace(OPENING_FENCE, "$1").replace(CLOSING_FENCE, "").trim();
}

// The pill shows one line cut with an ellipsis; laying out a line far longer
// than any window is wide stalls the page on every change of the view.
const LONGEST_PREVIEW = 500;

/** The first non-empty line of the result, for the pill over the expanded input. */
export function resultPreview(result: string): string {
  for (const line of stripFences(result).split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed !== "") return trimmed.slice(0, LONGEST_PREVIEW);
  }
  return "";
}

/** "text": shown without highlighting. */
export type ResultLanguage = "xml" | "markdown" | "text";

export interface DisplayForm {
  formatted: string;
  language: ResultLanguage;
}

const XML_OPTIONS = { indentation: "  ", collapseContent: false, lineSeparator: "\n" } as const;

/**
 * Exactly one top-level element (with declarations, comments and processing
 * instructions around it) is shown pretty-printed as XML; anything else is
 * Markdown, unchanged. Formatting a formatted text changes nothing.
 */
export function displayForm(result: string): DisplayForm {
  try {
    return { formatted: formatXml(result, XML_OPTIONS), language: "xml" };
  } catch {
    return { formatted: result, language: "markdown" };
  }
}

export interface RunFailure {
  message: string;
  /** The service's `errorCode`, when its error body carried one. */
  code: string | undefined;
}

// The whole failure as text, an object as JSON, so that the fields of an
// error body survive to be read below.
function fullText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure === null || failure === undefined) return "";
  if (typeof failure !== "object") return String(failure);
  try {
    return JSON.stringify(failure);
  } catch {
    return String(failure);
  }
}

const asCode = (value: unknown) =>
  typeof value === "string" || typeof value === "number" ? String(value) : undefined;

/**
 * The message to show and the code to report. A JSON object in the text (the
 * service's error body after "API error: ") gives its `message`, when that is
 * a non-empty text, and its `errorCode`; otherwise the whole text is shown.
 */
export function runFailure(failure: unknown): RunFailure {
  const text = fullText(failure);
  const brace = text.indexOf("{");
  if (brace < 0) return { message: text, code: undefined };
  let body: unknown;
  try {
    body = JSON.parse(text.slice(brace));
  } catch {
    return { message: text, code: undefined };
  }
  const fields = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  const message = typeof fields.message === "string" && fields.message !== "" ? fields.message : text;
  return { message, code: asCode(fields.errorCode) };
}
