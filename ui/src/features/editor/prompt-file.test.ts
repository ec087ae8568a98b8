import { describe, expect, it } from "vitest";
import { promptFileText, yamlDoubleQuoted } from "./prompt-file";

describe("promptFileText", () => {
  it("writes the two-key header, an empty line and the body with no line feed after it", () => {
    expect(promptFileText("Summarise", "Summarise the text below.\n\n- one", false)).toBe(
      '---\ntitle: "Summarise"\nis_favorite: false\n---\n\nSummarise the text below.\n\n- one',
    );
  });

  it.each([
    [true, "is_favorite: true"],
    [false, "is_favorite: false"],
  ])("writes the favourite flag %s", (isFavorite, line) => {
    expect(promptFileText("t", "b", isFavorite).split("\n")[2]).toBe(line);
  });

  it("keeps the title and the body as typed, spaces at their ends included", () => {
    expect(promptFileText("  padded  ", "  body  ", false)).toBe(
      '---\ntitle: "  padded  "\nis_favorite: false\n---\n\n  body  ',
    );
  });
});

describe("yamlDoubleQuoted", () => {
  it.each([
    ["plain", '"plain"'],
    ['say "hi"', '"say \\"hi\\""'],
    ["C:\\temp\\new", '"C:\\\\temp\\\\new"'],
    ['\\"', '"\\\\\\""'],
    ["tab\there", '"tab\\there"'],
    ["two\nlines\r\n", '"two\\nlines\\r\\n"'],
    ["nul\0bell\x07esc\x1b", '"nul\\0bell\\aesc\\e"'],
    ["unit\x1fsep", '"unit\\x1fsep"'],
    ["del\x7f", '"del\\x7f"'],
    ["next\u0085line", '"next\\x85line"'],
    ["c1\u009b", '"c1\\x9b"'],
    ["line\u2028para\u2029", '"line\\Lpara\\P"'],
    ["\ufeffbom", '"\\ufeffbom"'],
    ["# not a comment: {x} [y] & *z", '"# not a comment: {x} [y] & *z"'],
    ["émoji 🚀 ünïcode", '"émoji 🚀 ünïcode"'],
    ["", '""'],
  ])("writes %j as %s", (title, quoted) => {
    expect(yamlDoubleQuoted(title)).toBe(quoted);
  });
});
