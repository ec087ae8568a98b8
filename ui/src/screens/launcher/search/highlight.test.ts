import { describe, expect, it } from "vitest";
import { type TextSegment, findWordRanges, parseMarkedText, queryWords, refineHighlights } from "./highlight";

const plain = (text: string): TextSegment => ({ text, highlighted: false });
const marked = (text: string): TextSegment => ({ text, highlighted: true });

describe("queryWords", () => {
  it.each([
    ["", []],
    ["   ", []],
    ["plan", ["plan"]],
    ["  foo \t bar\n", ["foo", "bar"]],
    ["foo bar foo", ["foo", "bar"]],
    ["Foo foo FOO bar", ["Foo", "bar"]],
    ["Éclair éCLAIR", ["Éclair"]],
  ])("%j gives %j", (query, words) => {
    expect(queryWords(query)).toEqual(words);
  });
});

describe("parseMarkedText", () => {
  it.each<[string | null | undefined, TextSegment[]]>([
    [undefined, []],
    [null, []],
    ["", []],
    ["no marks here", [plain("no marks here")]],
    ["a <mark>b</mark> c", [plain("a "), marked("b"), plain(" c")]],
    ["<mark>all</mark>", [marked("all")]],
    // Tags do not nest; a stray closing tag only ends a mark.
    ["<mark>a<mark>b</mark>c", [marked("a"), marked("b"), plain("c")]],
    ["x</mark>y", [plain("x"), plain("y")]],
    ["open <mark>to the end", [plain("open "), marked("to the end")]],
    ["<mark></mark>", []],
    // The user's text stays text, whatever it looks like.
    ['<img src=x onerror=alert(1)> <mark>hit</mark>', [plain("<img src=x onerror=alert(1)> "), marked("hit")]],
    ["<MARK>not a tag</MARK>", [plain("<MARK>not a tag</MARK>")]],
  ])("%j", (text, segments) => {
    expect(parseMarkedText(text)).toEqual(segments);
  });
});

describe("findWordRanges", () => {
  it.each<[string, string[], [number, number][]]>([
    ["database", ["dat"], [[0, 3]]],
    ["Data data DATA", ["data"], [[0, 4], [5, 9], [10, 14]]],
    ["aaaa", ["aa"], [[0, 2], [2, 4]]],
    // At one start the longer word wins; an overlapping later range is dropped.
    ["database", ["data", "database"], [[0, 8]]],
    ["database", ["tab", "data"], [[0, 4]]],
    ["plans and planning", ["plan"], [[0, 4], [10, 14]]],
    ["alpha", ["zeta"], []],
    ["alpha", [""], []],
  ])("%j with %j", (text, words, ranges) => {
    expect(findWordRanges(text, words)).toEqual(ranges);
  });
});

describe("refineHighlights", () => {
  it.each<[string, TextSegment[], string[], TextSegment[]]>([
    ["no words leaves the marks", [plain("a "), marked("database")], [], [plain("a "), marked("database")]],
    [
      "narrows a mark to the word",
      [plain("My "), marked("database"), plain(" notes")],
      ["dat"],
      [plain("My "), marked("dat"), plain("abase"), plain(" notes")],
    ],
    [
      "narrows every mark",
      [marked("planning"), plain(" and "), marked("plans")],
      ["plan"],
      [marked("plan"), plain("ning"), plain(" and "), marked("plan"), plain("s")],
    ],
    ["keeps a mark without the words whole", [marked("alpha")], ["zeta"], [marked("alpha")]],
    ["never highlights outside the marks", [plain("plan ahead"), marked("x")], ["plan"], [plain("plan ahead"), marked("x")]],
    ["keeps the case of the text", [marked("DataBase")], ["data"], [marked("Data"), plain("Base")]],
  ])("%s", (_name, segments, words, refined) => {
    expect(refineHighlights(segments, words)).toEqual(refined);
  });
});
