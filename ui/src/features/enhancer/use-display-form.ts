import { useEffect, useState } from "react";
import { DisplayFormer, displayFormAtOnce, startFormatWorker } from "./display-former";
import type { DisplayForm } from "./reply-text";

export interface DisplayFormState {
  /** The form of the text, or while that is being made the last one made (null before any). */
  form: DisplayForm | null;
  /** Whether `form` is the present text's. */
  current: boolean;
}

/** The display form of `text`, made in the view's own formatting worker when it may be XML. */
export function useDisplayForm(text: string): DisplayFormState {
  const [former] = useState(() => new DisplayFormer(startFormatWorker));
  const [made, setMade] = useState<{ text: string; form: DisplayForm } | null>(null);
  const atOnce = displayFormAtOnce(text);

  // Also a text formed at once gives up the one in hand.
  useEffect(() => {
    let wanted = true;
    void former.form(text).then((form) => {
      if (wanted) setMade({ text, form });
    });
    return () => {
      wanted = false;
    };
  }, [former, text]);
  useEffect(() => () => former.stop(), [former]);

  if (atOnce) return { form: atOnce, current: true };
  return { form: made?.form ?? null, current: made?.text === text };
}
