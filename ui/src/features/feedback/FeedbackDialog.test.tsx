import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { deferred } from "@test/deferred";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { FeedbackDialog } from "./FeedbackDialog";
import { FEEDBACK_ADDRESS } from "./feedback-mail";

// jsdom lacks what the select list uses to follow the pointer and scroll.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

/** The settings window's part: a button that opens the dialog, which it keeps mounted. */
function Host() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open feedback</button>
      <FeedbackDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

function feedbackShell(): FakeShell {
  return installFakeShell("settings")
    .handle("plugin:app|version", () => "1.2.1")
    .handle("track_event", () => null);
}

async function openDialog() {
  const user = userEvent.setup();
  renderInPage(<Host />);
  await user.click(screen.getByRole("button", { name: "Open feedback" }));
  return { user, message: await screen.findByPlaceholderText("Describe your feedback in detail...") };
}

const mailsOpened = (shell: FakeShell) => shell.callsOf("plugin:opener|open_url").map((args) => args.url);

describe("FeedbackDialog", () => {
  it.each([
    ["", "Please enter your feedback"],
    ["   \n  ", "Please enter your feedback"],
    ["123456789", "Please provide more details (at least 10 characters)"],
    ["    123456789    ", "Please provide more details (at least 10 characters)"],
  ])("refuses %j with %j and opens nothing", async (text, refusal) => {
    const shell = feedbackShell();
    const { user, message } = await openDialog();
    if (text !== "") await user.type(message, text);
    // The send button is disabled for a blank message; the keyboard send still runs.
    await user.type(message, "{Control>}{Enter}{/Control}");
    expect(await screen.findByText(refusal)).toBeInTheDocument();
    expect(mailsOpened(shell)).toEqual([]);
  });

  it("counts the characters as typed, blanks included", async () => {
    feedbackShell();
    const { user, message } = await openDialog();
    await user.type(message, "  ab  ");
    expect(screen.getByText("6 characters")).toBeInTheDocument();
  });

  it("opens the mail of the chosen type, reports it and starts afresh", async () => {
    const shell = feedbackShell();
    const { user, message } = await openDialog();
    await user.click(screen.getByRole("combobox", { name: "Feedback Type" }));
    await user.click(await screen.findByRole("option", { name: "Bug Report" }));
    expect(screen.getByText("Report a problem or issue")).toBeInTheDocument();
    await user.type(message, " 0123456789{Enter}second line ");
    await user.click(screen.getByRole("button", { name: "Send Feedback" }));

    expect(await screen.findByText("Email client opened! Please send the email to submit your feedback.")).toBeInTheDocument();
    expect(mailsOpened(shell)).toEqual([
      `mailto:${FEEDBACK_ADDRESS}?subject=%5BQuillbeacon%20Feedback%5D%20Bug%20Report` +
        "&body=Feedback%20Type%3A%20Bug%20Report%0A%0AMessage%3A%0A0123456789%0Asecond%20line" +
        "%0A%0A---%0AApp%20Version%3A%201.2.1%0APlatform%3A%20Linux",
    ]);
    await waitFor(() =>
      expect(shell.callsOf("track_event")).toEqual([
        { eventName: "Feedback Submitted", properties: { type: "bug", message_length: 22 } },
      ]),
    );
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Open feedback" }));
    expect(await screen.findByPlaceholderText("Describe your feedback in detail...")).toHaveValue("");
    expect(screen.getByRole("combobox", { name: "Feedback Type" })).toHaveTextContent("General Feedback");
  });

  it("keeps type and message after Cancel", async () => {
    feedbackShell();
    const { user, message } = await openDialog();
    await user.click(screen.getByRole("combobox", { name: "Feedback Type" }));
    await user.click(await screen.findByRole("option", { name: "Feature Request" }));
    await user.type(message, "Dark and light themes");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Open feedback" }));
    expect(await screen.findByPlaceholderText("Describe your feedback in detail...")).toHaveValue("Dark and light themes");
    expect(screen.getByRole("combobox", { name: "Feedback Type" })).toHaveTextContent("Feature Request");
  });

  it("stays open with the text when the mail client cannot be opened", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = feedbackShell().handle("plugin:opener|open_url", () => {
      throw "no application for mailto";
    });
    const { user, message } = await openDialog();
    await user.type(message, "The search is slow on big vaults");
    await user.click(screen.getByRole("button", { name: "Send Feedback" }));

    expect(
      await screen.findByText("Failed to open email client. Please ensure you have an email app configured."),
    ).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith("Failed to open email client:", "no application for mailto");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(message).toHaveValue("The search is slow on big vaults");
    expect(message).toBeEnabled();
    expect(shell.callsOf("track_event")).toEqual([]);
  });

  it("gives the failure toast for a lone surrogate and opens nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = feedbackShell();
    const { user, message } = await openDialog();
    await user.type(message, "broken text ");
    await user.type(message, "\uD800");
    await user.click(screen.getByRole("button", { name: "Send Feedback" }));
    expect(
      await screen.findByText("Failed to open email client. Please ensure you have an email app configured."),
    ).toBeInTheDocument();
    expect(mailsOpened(shell)).toEqual([]);
  });

  it("asks the mail client once while a send is under way, and says Unknown for an unreadable version", async () => {
    const opened = deferred();
    const shell = feedbackShell()
      .handle("plugin:app|version", () => {
        throw "no version";
      })
      .handle("plugin:opener|open_url", () => opened.promise);
    const { user, message } = await openDialog();
    await user.type(message, "Please add tags to prompts");
    await user.type(message, "{Control>}{Enter}{Enter}{/Control}");
    expect(await screen.findByRole("button", { name: "Opening..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(message).toBeDisabled();

    opened.resolve();
    expect(await screen.findByText("Email client opened! Please send the email to submit your feedback.")).toBeInTheDocument();
    expect(mailsOpened(shell)).toHaveLength(1);
    expect(mailsOpened(shell)[0]).toMatch(/App%20Version%3A%20Unknown%0APlatform%3A%20Linux$/);
  });
});
