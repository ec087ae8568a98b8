import { describe, expect, it } from "vitest";
import { type FeedbackType, buildFeedbackBody, feedbackMailLink, feedbackSubject } from "./feedback-mail";

const mail = (type: FeedbackType, message: string) => ({ type, message, appVersion: "1.2.1" });
const TAIL = "%0A%0A---%0AApp%20Version%3A%201.2.1%0APlatform%3A%20Linux";

describe("feedback mail", () => {
  it.each([
    ["bug", "[Quillbeacon Feedback] Bug Report"],
    ["feature", "[Quillbeacon Feedback] Feature Request"],
    ["general", "[Quillbeacon Feedback] General Feedback"],
  ] as const)("the subject of %s is %j", (type, subject) => {
    expect(feedbackSubject(type)).toBe(subject);
  });

  it("writes the body lines without a final line feed, the message trimmed", () => {
    expect(buildFeedbackBody(mail("bug", "  The list flickers.\n\nOften.  \n"))).toBe(
      [
        "Feedback Type: Bug Report",
        "",
        "Message:",
        "The list flickers.\n\nOften.",
        "",
        "---",
        "App Version: 1.2.1",
        "Platform: Linux",
      ].join("\n"),
    );
  });

  it.each([
    [
      "plain words",
      mail("general", "Works well for me"),
      "%5BQuillbeacon%20Feedback%5D%20General%20Feedback",
      "Feedback%20Type%3A%20General%20Feedback%0A%0AMessage%3A%0AWorks%20well%20for%20me",
    ],
    [
      "line breaks and the characters kept as they are",
      mail("feature", "Add -_.!~*'() please\nand more"),
      "%5BQuillbeacon%20Feedback%5D%20Feature%20Request",
      "Feedback%20Type%3A%20Feature%20Request%0A%0AMessage%3A%0AAdd%20-_.!~*'()%20please%0Aand%20more",
    ],
    [
      "characters that would end or split the link, and a plus that is no blank",
      mail("bug", "a&b=c?d#e%f+g/h"),
      "%5BQuillbeacon%20Feedback%5D%20Bug%20Report",
      "Feedback%20Type%3A%20Bug%20Report%0A%0AMessage%3A%0Aa%26b%3Dc%3Fd%23e%25f%2Bg%2Fh",
    ],
    [
      "letters beyond ASCII and an emoji as UTF-8 bytes",
      mail("general", "Grüße 😀 日本"),
      "%5BQuillbeacon%20Feedback%5D%20General%20Feedback",
      "Feedback%20Type%3A%20General%20Feedback%0A%0AMessage%3A%0AGr%C3%BC%C3%9Fe%20%F0%9F%98%80%20%E6%97%A5%E6%9C%AC",
    ],
    [
      "a carriage return and a tab",
      mail("general", "one\r\ntwo\tthree"),
      "%5BQuillbeacon%20Feedback%5D%20General%20Feedback",
      "Feedback%20Type%3A%20General%20Feedback%0A%0AMessage%3A%0Aone%0D%0Atwo%09three",
    ],
  ])("encodes %s", (_case, feedback, subject, body) => {
    expect(feedbackMailLink(feedback, "team@quillbeacon.example")).toBe(
      `mailto:team@quillbeacon.example?subject=${subject}&body=${body}${TAIL}`,
    );
  });

  it("refuses a lone surrogate with an error rather than a broken link", () => {
    expect(() => feedbackMailLink(mail("bug", "broken \uD800 text"))).toThrow(URIError);
  });
});
