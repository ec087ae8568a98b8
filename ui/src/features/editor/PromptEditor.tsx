import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import type { PromptItem } from "@/features/vault";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogTitle } from "@/kit/dialog";
import { Kbd, KeyCaps } from "@/kit/kbd";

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

const isSaveKey = (event: KeyboardEvent | globalThis.KeyboardEvent) =>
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
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        aria-describedby={undefined}
        className="flex h-[90vh] max-w-[600px] flex-col gap-0 p-0"
        // The element that opened it (a menu item, a footer button) is gone
        // or useless to type into: the caller says where the focus goes.
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          onClosed();
        }}
      >
        <DialogTitle className="sr-only">{prompt?.id ? "Edit prompt" : "New prompt"}</DialogTitle>
        <EditorForm
          key={opening.session}
          prompt={prompt}
          onSave={onSave}
          onSaved={() => onOpenChange(false)}
          onCancel={() => onOpenChange(false)}
          onSaveKey={heldSaveKey}
        />
      </DialogContent>
    </Dialog>
  );
}

interface EditorFormProps {
  prompt: PromptItem | null;
  onSave: PromptEditorProps["onSave"];
  onSaved: () => void;
  onCancel: () => void;
  /** Told when Ctrl+Enter starts a save. */
  onSaveKey: () => void;
}

function EditorForm({ prompt, onSave, onSaved, onCancel, onSaveKey }: EditorFormProps) {
  const [title, setTitle] = useState(prompt?.title ?? "");
  const [body, setBody] = useState(prompt?.body ?? "");
  const [saving, setSaving] = useState(false);
  // Hold within one tick, before the state has caught up with a doubled key.
  const busy = useRef(false);
  const alive = useRef(false);
  const titleField = useRef<HTMLInputElement>(null);
  const bodyField = useRef<HTMLTextAreaElement>(null);
  const blank = title.trim() === "" || body.trim() === "";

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
    if (alive.current) onSaved();
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>): void {
    if (isSaveKey(event)) {
      event.preventDefault();
      event.stopPropagation();
      if (event.repeat) return;
      onSaveKey();
      void save();
    } else if (event.key === "ArrowDown" && event.currentTarget === titleField.current) {
      event.preventDefault();
      bodyField.current?.focus();
    } else if (event.key === "ArrowUp" && event.currentTarget === bodyField.current) {
      const field = bodyField.current;
      if (field.value.slice(0, field.selectionStart).includes("\n")) return;
      event.preventDefault();
      titleField.current?.focus();
    }
  }

  return (
    <>
      <div className="flex min-h-0 flex-1 flex-col gap-3 px-6 pb-3 pt-6">
        {/* The first field: the dialog gives it the focus when it opens. */}
        <input
          ref={titleField}
          aria-label="Title"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Enter prompt title..."
          className="w-full border-0 bg-transparent pr-8 font-mono text-[20px] outline-none placeholder:text-muted-foreground"
        />
        <textarea
          ref={bodyField}
          aria-label="Body"
          value={body}
          onChange={(event) => setBody(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Enter prompt content..."
          className="min-h-0 w-full flex-1 resize-none border-0 bg-transparent font-mono text-sm leading-relaxed outline-none placeholder:text-muted-foreground"
        />
      </div>
      <div className="flex items-center justify-end gap-3 border-t border-border-subtle px-6 py-3">
        <Button variant="outline" size="sm" disabled={saving} onClick={onCancel}>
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
    </>
  );
}

/**
 * A save by Ctrl+Enter closes the dialog while the keys may still be held:
 * their repeats must not reach what takes the focus next (the search list
 * would copy its selected prompt). A repeat does not always come marked as
 * one, so every Enter is held back until Enter is released, or until the
 * window loses the focus, after which its key-up never arrives. Returns the
 * call that arms the shield.
 */
function useHeldSaveKeyShield(): () => void {
  const armed = useRef(false);
  useEffect(() => {
    const swallowHeld = (event: globalThis.KeyboardEvent) => {
      if (!armed.current || event.key !== "Enter") return;
      event.preventDefault();
      event.stopPropagation();
    };
    const release = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Enter") armed.current = false;
    };
    const disarm = () => {
      armed.current = false;
    };
    window.addEventListener("keydown", swallowHeld, true);
    window.addEventListener("keyup", release, true);
    window.addEventListener("blur", disarm);
    return () => {
      window.removeEventListener("keydown", swallowHeld, true);
      window.removeEventListener("keyup", release, true);
      window.removeEventListener("blur", disarm);
    };
  }, []);
  return () => {
    armed.current = true;
  };
}
