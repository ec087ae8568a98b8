import { describe, expect, it } from "vitest";
import { displayForm, resultPreview, runFailure, stripFences } from "./reply-text";

const FENCE = "```";

describe("stripFences", () => {
  it.each([
    ["a fenced XML element", `${FENCE}xml\n<a>x</a>\n${FENCE}`, "<a>x</a>"],
    ["prose before a fenced block keeps the prose", `Here it is:\n${FENCE}md\nBody\n${FENCE}`, "Here it is:\nBody"],
    ["a tag with a hyphen loses only the letters", `${FENCE}x-y\nbody\n${FENCE}`, "-y\nbody"],
    ["closing backticks at the end of a text line", `${FENCE}\nline one${FENCE}`, "line one"],
    ["blank lines after the closing fence", `${FENCE}\nbody\n${FENCE}  \n\n \n`, "body"],
    ["text after the closing fence stays", `${FENCE}\nbody\n${FENCE}\n\nAfterwards`, "body\nAfterwards"],
    ["only the first closing fence goes", `${FENCE}\na\n${FENCE}\n${FENCE}\nb\n${FENCE}`, `a\n${FENCE}\nb\n${FENCE}`],
    ["an inner opening fence is not a closing one", `${FENCE}md\n${FENCE}js\ncode\n${FENCE}`, `${FENCE}js\ncode`],
    ["no fence: only trimmed", "  plain text \n", "plain text"],
    ["nothing but fences", `${FENCE}xml\n${FENCE}\n`, ""],
    ["an empty reply", "", ""],
    ["backticks inside a line followed by text are no fence", `use ${FENCE}npm${FENCE} here`, `use ${FENCE}npm${FENCE} here`],
  ])("%s", (_case, reply, stripped) => {
    expect(stripFences(reply)).toBe(stripped);
  });
});

describe("resultPreview", () => {
  it.each([
    ["\n\n   First line  \nsecond", "First line"],
    ["one\r\ntwo", "one"],
    [`${FENCE}xml\n<a>\n  x\n</a>\n${FENCE}`, "<a>"],
    [" \n\t\n", ""],
  ])("of %j is %j", (result, preview) => {
    expect(resultPreview(result)).toBe(preview);
  });

  it("keeps the first 500 characters of a longer line", () => {
    expect(resultPreview(`${"x".repeat(600)}\nsecond`)).toBe("x".repeat(500));
  });
});

describe("displayForm", () => {
  it.each([
    ["one element, pretty-printed", "<task><goal>Write</goal></task>", "<task>\n  <goal>\n    Write\n  </goal>\n</task>"],
    ["a declaration and a comment around one element", '<?xml version="1.0"?>\n<!-- c --><a/>', '<?xml version="1.0"?>\n<!-- c -->\n<a/>'],
    ["one element with a wrong closing tag", "<a><b>x</c></a>", "<a>\n  <b>\n    x\n  </b>\n</a>"],
  ])("XML: %s", (_case, result, formatted) => {
    expect(displayForm(result)).toEqual({ formatted, language: "xml" });
  });

  it.each([
    ["two top-level elements", "<role>You</role>\n<task>Do</task>"],
    ["no element at all", "<!-- only a comment -->"],
    ["text beside the element", "<a>x</a> and more"],
    ["prose", "# Heading\n\nSome *text* with a < sign"],
    ["the empty text", ""],
  ])("Markdown, unchanged: %s", (_case, result) => {
    expect(displayForm(result)).toEqual({ formatted: result, language: "markdown" });
  });

  it.each([
    "<a><b>x</b></a>",
    "<a>\n\n<b>  x  \n y</b>\n</a>",
    "<a>line one\nline two\n   indented</a>",
    "<a>t<b/>u<!-- c\n d --><![CDATA[x\n  y]]></a>",
    '<?xml version="1.0"?><a b="1"><c>d &amp; e</c></a>',
    "<a><b>unclosed",
  ])("formats idempotently: %j", (result) => {
    const once = displayForm(result).formatted;
    expect(displayForm(once)).toEqual({ formatted: once, language: "xml" });
  });
});

describe("runFailure", () => {
  it.each([
    ["an API error with a JSON message and code", 'API error: {"message":"Quota reached","errorCode":"QUOTA"}', "Quota reached", "QUOTA"],
    ["a numeric code", 'API error: {"message":"Busy","errorCode":503}', "Busy", "503"],
    ["a message without code", 'API error: {"message":"Bad input"}', "Bad input", undefined],
    ["a null message shows the whole text", 'API error: {"message":null,"errorCode":"E"}', 'API error: {"message":null,"errorCode":"E"}', "E"],
    ["an object as message shows the whole text", 'API error: {"message":{"detail":"x"}}', 'API error: {"message":{"detail":"x"}}', undefined],
    ["a brace that is not JSON", "API error: {not json", "API error: {not json", undefined],
    ["no brace", "HTTP request error: error sending request", "HTTP request error: error sending request", undefined],
  ])("%s", (_case, failure, message, code) => {
    expect(runFailure(failure)).toEqual({ message, code });
  });

  it.each([
    [new Error("boom"), "boom"],
    [{ reason: "odd" }, '{"reason":"odd"}'],
    [42, "42"],
    [undefined, ""],
  ])("turns the failure %j into a text", (failure, message) => {
    expect(typeof runFailure(failure).message).toBe("string");
    expect(runFailure(failure).message).toBe(message);
  });
});
