import { useState } from "react";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogTitle } from "@/kit/dialog";
import { Input, Textarea } from "@/kit/text-fields";
import type { PromptItem } from "@/features/vault";

export interface PromptEditorProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  prompt: PromptItem | null;
  onSave: (title: string, body: string) => Promise<void>;
}

/** The dialog for a new or an edited prompt. */
export function PromptEditor({ open, onOpenChange, prompt, onSave }: PromptEditorProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogTitle>{prompt?.id ? "Edit prompt" : "New prompt"}</DialogTitle>
        {prompt && <EditorFields key={prompt.id} prompt={prompt} onSave={onSave} />}
      </DialogContent>
    </Dialog>
  );
}

function EditorFields({ prompt, onSave }: { prompt: PromptItem; onSave: PromptEditorProps["onSave"] }) {
  const [title, setTitle] = useState(prompt.title);
  const [body, setBody] = useState(prompt.body);
  return (
    <>
      <Input aria-label="Title" value={title} onChange={(event) => setTitle(event.target.value)} />
      <Textarea aria-label="Body" value={body} onChange={(event) => setBody(event.target.value)} />
      <Button onClick={() => void onSave(title, body).catch(() => {})}>Save</Button>
    </>
  );
}
