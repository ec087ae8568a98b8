import { type FocusEvent, type KeyboardEvent, useEffect, useRef, useState } from "react";
import type { PromptItem } from "@/features/vault";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogTitle } from "@/kit/dialog";
import { Kbd, KeyCaps } from "@/kit/kbd";
import { DiscardChangesDialog } from "./DiscardChangesDialog";
import { useGuardedClose } from "./use-guarded-close";
import { useHeldSaveKeyShield } from "./use-held-save-key-shield";

export interface PromptEditorProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The prompt being edited; an empty id means a new prompt. */
  prompt: PromptItem | null;
  /** The launcher's save: completes, or fails with the backend's text. */
  onSave: (title: string, body: string) => Promise<void>;
  /** Takes the focus once the dialog has closed, saved or not. */
  onClosed: () => void;
}

const MOD_KEY = typeof navigator !== "undefined" && navigator.platform.toUpperCase().includes("MAC") ? "⌘" : "Ctrl";

const isSaveKey = (event: KeyboardEvent) =>
  event.key === "Enter" && (event.ctrlKey || event.metaKey);

/** The dialog for a new or an edited prompt: a title and a body. */
export function PromptEditor({ open, onOpenChange, prompt, onSave, onClosed }: PromptEditorProps) {
  // Every opening is a session of its own: its form starts from the prompt,
  // and a save still under way from an earlier session cannot close it.
  const [opening, setOpening] = useState({ open: false, prompt, session: 0 });
  if (open !== opening.open || (open && prompt !== opening.prompt)) {
    setOpening({ open, prompt, session: open ? opening.session + 1 : opening.session });
  }
  const heldSaveKey = useHeldSaveKeyShield();

  return (
    <EditorSession
      key={opening.session}
      open={open}
      onOpenChange={onOpenChange}
      prompt={prompt}
      onSave={onSave}
      onClosed={onClosed}
      onSaveKey={heldSaveKey}
    />
  );
}

interface EditorSessionProps extends PromptEditorProps {
  /** Told when Ctrl+Enter starts a save. */
  onSaveKey: () => void;
}

function EditorSession({ open, onOpenChange, prompt, onSave, onClosed, onSaveKey }: EditorSessionProps) {
  const opened = { title: prompt?.title ?? "", body: prompt?.body ?? "" };
  const [title, setTitle] = useState(opened.title);
  const [body, setBody] = useState(opened.body);
  const [saving, setSaving] = useState(false);
  // Hold within one tick, before the state has caught up with a doubled key.
  const busy = useRef(false);
  const alive = useRef(false);
  const titleField = useRef<HTMLInputElement>(null);
  const bodyField = useRef<HTMLTextAreaElement>(null);
  const blank = title.trim() === "" || body.trim() === "";
  // Where the user last typed: keeping an edit goes back there.
  const lastField = useRef<HTMLInputElement | HTMLTextAreaElement | null>(null);
  const closing = useGuardedClose(
    open && (title !== opened.title || body !== opened.body),
    () => onOpenChange(false),
    () => (lastField.current ?? titleField.current)?.focus({ preventScroll: true }),
  );

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  async function save(): Promise<void> {
    if (blank || busy.current) return;
    busy.current = true;
    setSaving(true);
    try {
      await onSave(title, body);
    } catch (error) {
      console.error("Failed to save prompt:", error);
      busy.current = false;
      if (alive.current) setSaving(false);
      return;
    }
    // A saved session stays done: a late key press cannot save it again.
    if (alive.current) onOpenChange(false);
  }

  // Ctrl+Enter saves wherever the focus is in the editor; on a button it
  // must not press that button instead.
  function onEditorKeyDown(event: KeyboardEvent<HTMLDivElement>): void {
    if (!isSaveKey(event) || !event.currentTarget.contains(event.target as Node)) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat) return;
    onSaveKey();
    void save();
  }

  function onFieldKeyDown(event: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>): void {
    if (event.key === "ArrowDown" && event.currentTarget === titleField.current) {
      event.preventDefault();
      bodyField.current?.focus();
    } else if (event.key === "ArrowUp" && event.currentTarget === bodyField.current) {
      const field = bodyField.current;
      if (field.value.slice(0, field.selectionStart).includes("\n")) return;
      event.preventDefault();
      titleField.current?.focus();
    }
  }

  // Both fields: their text's own direction, the arrow keys between them, and
  // where the user last typed.
  const fieldBehaviour = {
    dir: "auto",
    onKeyDown: onFieldKeyDown,
    onFocus: (event: FocusEvent<HTMLInputElement | HTMLTextAreaElement>) => (lastField.current = event.currentTarget),
  } as const;

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : closing.request(false))}>
      <DialogContent
        aria-describedby={undefined}
        className="flex h-[90vh] max-w-[600px] flex-col gap-0 p-0"
        onKeyDown={onEditorKeyDown}
        onEscapeKeyDown={(event) => {
          event.preventDefault();
          closing.request(true);
        }}
        // The element that opened it (a menu item, a footer button) is gone
        // or useless to type into: the caller says where the focus goes.
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          onClosed();
        }}
      >
        <DialogTitle className="sr-only">{prompt?.id ? "Edit prompt" : "New prompt"}</DialogTitle>
        <div className="flex min-h-0 flex-1 flex-col gap-3 px-6 pb-3 pt-6">
          {/* The first field: the dialog gives it the focus when it opens. */}
          <input
            ref={titleField}
            aria-label="Title"
            {...fieldBehaviour}
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            placeholder="Enter prompt title..."
            className="w-full border-0 bg-transparent pr-8 font-mono text-[20px] outline-none placeholder:text-muted-foreground"
          />
          <textarea
            ref={bodyField}
            aria-label="Body"
            {...fieldBehaviour}
            value={body}
            onChange={(event) => setBody(event.target.value)}
            placeholder="Enter prompt content..."
            className="min-h-0 w-full flex-1 resize-none border-0 bg-transparent font-mono text-sm leading-relaxed outline-none placeholder:text-muted-foreground"
          />
        </div>
        <div className="flex items-center justify-end gap-3 border-t border-border-subtle px-6 py-3">
          <Button variant="outline" size="sm" disabled={saving} onClick={() => closing.request(false)}>
            Cancel
            <Kbd className="opacity-60">Esc</Kbd>
          </Button>
          <Button size="sm" disabled={saving || blank} onClick={() => void save()}>
            {saving ? (
              "Saving..."
            ) : (
              <>
                Save
                <KeyCaps keys={[MOD_KEY, "⏎"]} />
              </>
            )}
          </Button>
        </div>
        <DiscardChangesDialog
          open={closing.asking !== null}
          forQuit={closing.asking === "quit"}
          isNew={!prompt?.id}
          onKeepEditing={closing.keepEditing}
          onDiscard={closing.discard}
          escapeMayDiscard={closing.escapeMayDiscard}
          onCloseAutoFocus={closing.onQuestionClosed}
        />
      </DialogContent>
    </Dialog>
  );
}
