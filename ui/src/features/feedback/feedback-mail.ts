// The feedback mail: subject, body and the "mailto:" link that hands both to
// the user's mail client. The application itself sends nothing.

export const FEEDBACK_TYPES = [
  { value: "bug", label: "Bug Report", description: "Report a problem or issue" },
  { value: "feature", label: "Feature Request", description: "Suggest a new feature or improvement" },
  { value: "general", label: "General Feedback", description: "Share your thoughts or ideas" },
] as const;

export type FeedbackType = (typeof FEEDBACK_TYPES)[number]["value"];

/** The address the build was configured with (the same build setting as the backend's). */
export const FEEDBACK_ADDRESS: string = __QB_FEEDBACK_ADDRESS__;

// This build runs on Linux only.
const PLATFORM = "Linux";

export const MINIMUM_MESSAGE_LENGTH = 10;

export interface FeedbackMail {
  type: FeedbackType;
  /** The message as typed; the mail carries it trimmed. */
  message: string;
  appVersion: string;
}

export function feedbackTypeLabel(type: FeedbackType): string {
  return FEEDBACK_TYPES.find((entry) => entry.value === type)!.label;
}

export function feedbackSubject(type: FeedbackType): string {
  return `[Quillbeacon Feedback] ${feedbackTypeLabel(type)}`;
}

export function buildFeedbackBody({ type, message, appVersion }: FeedbackMail): string {
  return [
    `Feedback Type: ${feedbackTypeLabel(type)}`,
    "",
    "Message:",
    message.trim(),
    "",
    "---",
    `App Version: ${appVersion}`,
    `Platform: ${PLATFORM}`,
  ].join("\n");
}

/**
 * The link, every character but A-Z a-z 0-9 - _ . ! ~ * ' ( ) percent-encoded
 * as UTF-8 (never form encoding: a blank is %20). Throws a URIError for text
 * that is not valid UTF-16 (a lone surrogate).
 */
export function feedbackMailLink(mail: FeedbackMail, address: string = FEEDBACK_ADDRESS): string {
  const subject = encodeURIComponent(feedbackSubject(mail.type));
  const body = encodeURIComponent(buildFeedbackBody(mail));
  return `mailto:${address}?subject=${subject}&body=${body}`;
}
