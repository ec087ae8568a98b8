import { BugIcon, LightbulbIcon, type LucideIcon, MessageSquareIcon } from "lucide-react";
import { type KeyboardEvent, useId, useRef, useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { Textarea } from "@/kit/text-fields";
import { getAppVersion } from "@/shell/app-info";
import { openUrl } from "@/shell/opener";
import { FEEDBACK_TYPES, type FeedbackType, MINIMUM_MESSAGE_LENGTH, feedbackMailLink } from "./feedback-mail";

const TYPE_ICONS: Record<FeedbackType, LucideIcon> = {
  bug: BugIcon,
  feature: LightbulbIcon,
  general: MessageSquareIcon,
};

const isFeedbackType = (value: string): value is FeedbackType => FEEDBACK_TYPES.some((entry) => entry.value === value);

export interface FeedbackDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/**
 * Composes a feedback mail and hands it to the mail client. The type and the
 * message survive closing; only a successful send clears them.
 */
export function FeedbackDialog({ open, onOpenChange }: FeedbackDialogProps) {
  const trackEvent = useTrackEvent();
  const [type, setType] = useState<FeedbackType>("general");
  const [message, setMessage] = useState("");
  const [sending, setSending] = useState(false);
  // The state above changes only after a render; this stops a second send at once.
  const sendInFlight = useRef(false);
  const typeId = useId();
  const messageId = useId();

  const send = async () => {
    if (sendInFlight.current) return;
    const trimmed = message.trim();
    if (trimmed === "") {
      toast.error("Please enter your feedback");
      return;
    }
    if (trimmed.length < MINIMUM_MESSAGE_LENGTH) {
      toast.error("Please provide more details (at least 10 characters)");
      return;
    }
    sendInFlight.current = true;
    setSending(true);
    try {
      const appVersion = await getAppVersion().catch(() => "Unknown");
      await openUrl(feedbackMailLink({ type, message, appVersion }));
      trackEvent("Feedback Submitted", { type, message_length: trimmed.length });
      setMessage("");
      setType("general");
      onOpenChange(false);
      toast.success("Email client opened! Please send the email to submit your feedback.");
    } catch (error) {
      console.error("Failed to open email client:", error);
      toast.error("Failed to open email client. Please ensure you have an email app configured.");
    } finally {
      sendInFlight.current = false;
      setSending(false);
    }
  };

  const sendOnModifiedEnter = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !sending) {
      event.preventDefault();
      void send();
    }
  };

  const chosen = FEEDBACK_TYPES.find((entry) => entry.value === type)!;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      {/* Columns of flex boxes, not grids: WebKit lays out a grid's every item
          again at each key the message takes (its count changes with it) and
          repaints them, shadows and all, which held the field to a sixth of
          the editor's pace. */}
      <DialogContent data-dialog="feedback" className="flex flex-col">
        <DialogHeader>
          <DialogTitle>Send Feedback</DialogTitle>
          <DialogDescription>
            Help us improve Quillbeacon by sharing your feedback, reporting bugs, or suggesting new features.
          </DialogDescription>
        </DialogHeader>

        <div className="flex flex-col gap-2">
          <label htmlFor={typeId} className="text-sm font-medium">
            Feedback Type
          </label>
          <Select value={type} onValueChange={(value) => isFeedbackType(value) && setType(value)}>
            <SelectTrigger id={typeId} aria-label="Feedback Type">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {FEEDBACK_TYPES.map((entry) => {
                const Icon = TYPE_ICONS[entry.value];
                return (
                  <SelectItem key={entry.value} value={entry.value}>
                    <span className="flex items-center gap-2">
                      <Icon className="size-4 opacity-70" aria-hidden />
                      {entry.label}
                    </span>
                  </SelectItem>
                );
              })}
            </SelectContent>
          </Select>
          <p className="text-xs text-muted-foreground">{chosen.description}</p>
        </div>

        <div className="flex flex-col gap-2">
          <label htmlFor={messageId} className="text-sm font-medium">
            Message <span className="text-red-500">*</span>
          </label>
          <Textarea
            id={messageId}
            value={message}
            onChange={(event) => setMessage(event.target.value)}
            onKeyDown={sendOnModifiedEnter}
            placeholder="Describe your feedback in detail..."
            disabled={sending}
            // No drop shadow: the field paints it again at every key.
            className="min-h-[120px] resize-none shadow-none"
          />
          <p className="text-xs text-muted-foreground">{message.length} characters</p>
        </div>

        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)} disabled={sending}>
            Cancel
          </Button>
          <Button onClick={() => void send()} disabled={sending || message.trim() === ""}>
            {sending ? "Opening..." : "Send Feedback"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
