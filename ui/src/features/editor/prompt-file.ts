// The file text the editor writes: a two-key header, then the body as typed.

// YAML's named escapes; every other character that a reader would not keep
// as typed (C0 and C1 controls, DEL, line and paragraph separators, the byte
// order mark) is written by its code. U+0085 is written as "\x85", not "\N":
// the backend's YAML reader turns "\N" into a lone byte that is not UTF-8.
const NAMED_ESCAPES: Record<string, string> = {
  "\\": "\\\\",
  '"': '\\"',
  "\0": "\\0",
  "\x07": "\\a",
  "\b": "\\b",
  "\t": "\\t",
  "\n": "\\n",
  "\v": "\\v",
  "\f": "\\f",
  "\r": "\\r",
  "\x1b": "\\e",
  "\u2028": "\\L",
  "\u2029": "\\P",
};

const NEEDS_ESCAPE = /[\\"\u0000-\u001f\u007f-\u009f\u2028\u2029\ufeff]/g;

function escapeCharacter(character: string): string {
  const named = NAMED_ESCAPES[character];
  if (named !== undefined) return named;
  const code = character.charCodeAt(0);
  return code <= 0xff ? `\\x${code.toString(16).padStart(2, "0")}` : `\\u${code.toString(16).padStart(4, "0")}`;
}

/** `text` as a YAML double-quoted scalar that reads back to exactly `text`. */
export function yamlDoubleQuoted(text: string): string {
  return `"${text.replace(NEEDS_ESCAPE, escapeCharacter)}"`;
}

/** The whole prompt file: header lines, an empty line, the body; no line feed after it. */
export function promptFileText(title: string, body: string, isFavorite: boolean): string {
  return ["---", `title: ${yamlDoubleQuoted(title)}`, `is_favorite: ${isFavorite}`, "---", "", body].join("\n");
}
