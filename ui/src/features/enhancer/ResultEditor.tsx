// The editable view of an enhancement result (CodeMirror), loaded on first
// use so that the launcher's first paint does not carry it.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { xml } from "@codemirror/lang-xml";
import { markdown } from "@codemirror/lang-markdown";
import { bracketMatching, indentOnInput } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Annotation, Compartment, EditorState } from "@codemirror/state";
import { EditorView, crosshairCursor, dropCursor, keymap, rectangularSelection } from "@codemirror/view";
import { minimalSetup } from "codemirror";
import { type Ref, useEffect, useEffectEvent, useImperativeHandle, useRef } from "react";
import type { ResultLanguage } from "./reply-text";
import { resultEditorTheme } from "./result-editor-theme";

export interface ResultEditorHandle {
  /** Puts the keyboard focus into the text. */
  focus(): void;
  /** The laid-out height of the text with wrapping, or null when the editor reports none. */
  contentHeight(): number | null;
  /** The editor's outer element, for measuring. */
  element(): HTMLElement | null;
}

export interface ResultEditorProps {
  text: string;
  language: ResultLanguage;
  /** The user changed the text: the whole new text. */
  onEdit: (text: string) => void;
  /** The text, the visible part or the geometry changed. */
  onLayoutChange: () => void;
  ref?: Ref<ResultEditorHandle>;
}

// Marks the text replacements that come from outside, which are no edits.
const replaced = Annotation.define<boolean>();

const languageSupport = (language: ResultLanguage) =>
  language === "xml" ? xml() : language === "markdown" ? markdown() : [];

// The usual editing helpers without line numbers, folding or the active-line band.
const editing = [
  minimalSetup,
  EditorState.allowMultipleSelections.of(true),
  dropCursor(),
  rectangularSelection(),
  crosshairCursor(),
  indentOnInput(),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  highlightSelectionMatches(),
  keymap.of([...closeBracketsKeymap, ...searchKeymap, ...completionKeymap]),
  EditorView.lineWrapping,
];

export default function ResultEditor({ text, language, onEdit, onLayoutChange, ref }: ResultEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const languageSlot = useRef(new Compartment());
  const edited = useEffectEvent(onEdit);
  const laidOut = useEffectEvent(onLayoutChange);

  useEffect(() => {
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: text,
        extensions: [
          editing,
          languageSlot.current.of(languageSupport(language)),
          resultEditorTheme,
          EditorView.updateListener.of((update) => {
            const byUser = update.transactions.some((tr) => tr.docChanged && !tr.annotation(replaced));
            if (byUser) edited(update.state.doc.toString());
            if (update.docChanged || update.viewportChanged || update.geometryChanged) laidOut();
          }),
        ],
      }),
    });
    view.current = editor;
    laidOut();
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The text and language at creation; later changes are applied below.
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (editor === null || editor.state.doc.toString() === text) return;
    editor.dispatch({
      changes: { from: 0, to: editor.state.doc.length, insert: text },
      annotations: replaced.of(true),
    });
  }, [text]);

  useEffect(() => {
    view.current?.dispatch({ effects: languageSlot.current.reconfigure(languageSupport(language)) });
  }, [language]);

  useImperativeHandle(
    ref,
    () => ({
      focus: () => view.current?.contentDOM.focus(),
      contentHeight: () => (view.current && view.current.contentHeight > 0 ? view.current.contentHeight : null),
      element: () => view.current?.dom ?? null,
    }),
    [],
  );

  return <div ref={host} data-result-editor="" />;
}
