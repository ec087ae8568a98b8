// The result editor's dark look: transparent over the panel's glass, text
// at 14 px, and a GitHub-dark syntax palette.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";

const TEXT = "#c9d1d9";
const SELECTION = "#003d73";

const chrome = EditorView.theme(
  {
    "&": {
      color: TEXT,
      backgroundColor: "transparent",
      fontSize: "14px",
      minHeight: "200px",
      padding: "12px",
      border: "1px solid var(--border)",
      borderRadius: "var(--radius)",
    },
    "&.cm-focused": { outline: "none" },
    // The panel's result area scrolls, never the editor itself.
    ".cm-scroller": { overflow: "visible", fontFamily: "inherit", lineHeight: "1.6" },
    ".cm-content": { padding: "0", caretColor: TEXT },
    ".cm-line": { padding: "0" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: TEXT },
    "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
      { backgroundColor: SELECTION },
    ".cm-selectionMatch": { backgroundColor: SELECTION },
    ".cm-gutters": { backgroundColor: "transparent", border: "none" },
  },
  { dark: true },
);

const palette = HighlightStyle.define([
  { tag: [t.tagName, t.name, t.quote], color: "#7ee787" },
  { tag: [t.comment, t.bracket], color: "#8b949e" },
  { tag: [t.className, t.propertyName], color: "#d2a8ff" },
  { tag: t.heading, color: "#d2a8ff", fontWeight: "bold" },
  { tag: t.strong, color: "#d2a8ff", fontWeight: "bold" },
  { tag: t.emphasis, color: "#d2a8ff", fontStyle: "italic" },
  { tag: [t.variableName, t.attributeName, t.number, t.operator], color: "#79c0ff" },
  { tag: [t.keyword, t.typeName, t.typeOperator], color: "#ff7b72" },
  { tag: [t.string, t.meta, t.regexp], color: "#a5d6ff" },
  { tag: [t.atom, t.bool, t.special(t.variableName)], color: "#ffab70" },
  { tag: t.deleted, color: "#ffdcd7" },
  { tag: t.invalid, color: "#f97583" },
  { tag: t.link, textDecoration: "underline" },
  { tag: t.strikethrough, textDecoration: "line-through" },
]);

export const resultEditorTheme = [chrome, syntaxHighlighting(palette)];
