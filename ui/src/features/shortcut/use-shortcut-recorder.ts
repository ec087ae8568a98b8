// Recording a new global shortcut. While recording, every key on the page is
// the recorder's (listened to on the window in the capture phase, default
// prevented, propagation stopped), so the settings window's Escape and
// Ctrl+W never see them. 1000 ms after the last recognised combination it is
// sent to the backend; a combination pressed while an earlier one is being
// stored is kept and sent in turn, and recording ends once the last is
// stored. Escape cancels. The backend's recording flag follows, so that the
// current global shortcut does not toggle the launcher meanwhile.
//
// WebKitGTK (2.50, X11) reports the Super key as key "Super", code "OSLeft"
// or "OSRight", and never sets `metaKey` for it, neither on the Super key's
// own events nor on the keys pressed while it is held; Alt sets `altKey`
// (code "AltLeft"), Ctrl `ctrlKey`. So Super counts as held from its own
// key-down to its key-up, seen here.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { failureText } from "@/lib/failure-text";
import { isInShell } from "@/shell/bridge";
import { promptStateQuery } from "./queries";
import { DEFAULT_SHORTCUT, formatShortcut, shortcutFromKeyEvent } from "./shortcut-text";
import { useShortcutMutations } from "./use-shortcut-mutations";

export const COMMIT_DELAY_MS = 1000;

const SUPER_CODES = new Set(["OSLeft", "OSRight", "MetaLeft", "MetaRight"]);
const SUPER_KEYS = new Set(["Super", "Meta", "OS"]);
const isSuperKey = (event: KeyboardEvent) => SUPER_CODES.has(event.code) || SUPER_KEYS.has(event.key);

export function useShortcutRecorder() {
  const { data: promptState } = useQuery(promptStateQuery);
  const current = promptState?.globalShortcut ?? DEFAULT_SHORTCUT;
  const { setGlobalShortcutMutation, setShortcutRecordingStateMutation } = useShortcutMutations();
  const { mutateAsync: setGlobalShortcut } = setGlobalShortcutMutation;
  const { mutate: sendRecordingState } = setShortcutRecordingStateMutation;
  const trackEvent = useTrackEvent();
  const [recording, setRecording] = useState(false);
  const [candidate, setCandidate] = useState<string | null>(null);
  const commitTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const cancelCommitTimer = () => {
    clearTimeout(commitTimer.current);
    commitTimer.current = undefined;
  };

  const reportRecording = useCallback(
    (value: boolean) => {
      if (!isInShell()) return;
      sendRecordingState(value, {
        onError: (error) => console.error("Failed to update shortcut recording state:", error),
      });
    },
    [sendRecordingState],
  );

  const start = useCallback(() => {
    cancelCommitTimer();
    setCandidate(null);
    setRecording(true);
    reportRecording(true);
  }, [reportRecording]);

  const stop = useCallback(() => {
    cancelCommitTimer();
    setRecording(false);
    setCandidate(null);
    reportRecording(false);
  }, [reportRecording]);

  const commit = useCallback(
    async (shortcut: string) => {
      try {
        await setGlobalShortcut(shortcut);
        toast.success("Shortcut Updated", { description: `Global shortcut changed to ${formatShortcut(shortcut)}` });
        trackEvent("Shortcut Changed", { new_shortcut: shortcut });
      } catch (error) {
        toast.error("Failed to Update Shortcut", { description: failureText(error) });
      }
      // A combination pressed while this one was being stored waits for its
      // own commit; stopping now would drop it.
      if (commitTimer.current === undefined) stop();
    },
    [setGlobalShortcut, stop, trackEvent],
  );

  useEffect(() => {
    if (!recording) return;
    const heldSuperKeys = new Set<string>();
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (isSuperKey(event)) heldSuperKeys.add(event.code || event.key);
      if (event.key.toLowerCase() === "escape") {
        stop();
        return;
      }
      const shortcut = shortcutFromKeyEvent({
        code: event.code,
        metaKey: event.metaKey || heldSuperKeys.size > 0,
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        shiftKey: event.shiftKey,
      });
      if (shortcut === null) return;
      setCandidate(shortcut);
      cancelCommitTimer();
      commitTimer.current = setTimeout(() => {
        commitTimer.current = undefined;
        void commit(shortcut);
      }, COMMIT_DELAY_MS);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (isSuperKey(event)) heldSuperKeys.delete(event.code || event.key);
    };
    // A key released in another window sends no key-up here.
    const onBlur = () => heldSuperKeys.clear();
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [recording, stop, commit]);

  // Going away always clears the backend's flag, recording or not.
  useEffect(
    () => () => {
      cancelCommitTimer();
      reportRecording(false);
    },
    [reportRecording],
  );

  // The backend holds the recording flag: the global shortcut and the menu's
  // keys have stopped acting on their own.
  const backendRecording =
    setShortcutRecordingStateMutation.isSuccess && setShortcutRecordingStateMutation.variables === true;

  return { current, recording, candidate, start, stop, backendRecording };
}
