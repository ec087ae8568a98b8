import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { WelcomeDialog } from "./WelcomeDialog";

function desktop(autostartEnabled = false): FakeShell {
  return installFakeShell()
    .handle("get_prompt_state", () => ({ prompts: [], global_shortcut: null }))
    .handle("plugin:autostart|is_enabled", () => autostartEnabled);
}

/** The dialog as the launcher holds it: completing closes it; `reopen` opens it again. */
function showWelcome() {
  const onSelectMode = vi.fn();
  const onComplete = vi.fn();
  let setOpen: (open: boolean) => void = () => {};
  function Launcher() {
    const [open, setOpenState] = useState(true);
    setOpen = setOpenState;
    return (
      <WelcomeDialog
        open={open}
        onSelectMode={onSelectMode}
        onComplete={() => {
          onComplete();
          setOpenState(false);
        }}
        onClosed={vi.fn()}
      />
    );
  }
  renderInPage(<Launcher />);
  return { onSelectMode, onComplete, reopen: () => act(() => setOpen(true)), user: userEvent.setup() };
}

const tile = (mode: string) => screen.getByRole("dialog").querySelector(`[data-mode="${mode}"]`) as HTMLElement;
const chosenMode = () => screen.getByRole("dialog").querySelector("[aria-pressed=true]")?.getAttribute("data-mode");
// As WebKitGTK reports Shift+Tab under X (ISO_Left_Tab): no key name, the Tab code.
const X11_SHIFT_TAB = { key: "Unidentified", code: "Tab", shiftKey: true };
const shiftTab = (keys: KeyboardEventInit = { key: "Tab", code: "Tab", shiftKey: true }) => {
  const press = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(press);
  });
  return press;
};

describe("WelcomeDialog", () => {
  it("opens on the enhancer choice with Get Started focused", async () => {
    desktop();
    showWelcome();
    expect(screen.getByRole("dialog")).toHaveAccessibleName("Welcome to Quillbeacon");
    expect(chosenMode()).toBe("enhancer");
    expect(screen.getByText("Enhancer · Polish and structure your prompts.")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Get Started" })).toHaveFocus());
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("Shift+Tab flips the choice, keeps the focus and reaches no other handler", async () => {
    desktop();
    showWelcome();
    const getStarted = screen.getByRole("button", { name: "Get Started" });
    await waitFor(() => expect(getStarted).toHaveFocus());
    const reached = vi.fn();
    document.addEventListener("keydown", reached);

    const presses = [shiftTab(), shiftTab(X11_SHIFT_TAB), shiftTab()];

    expect(presses.every((press) => press.defaultPrevented)).toBe(true);
    expect(reached).not.toHaveBeenCalled();
    expect(chosenMode()).toBe("search");
    expect(screen.getByText("Search · Find saved prompts instantly.")).toBeInTheDocument();
    expect(getStarted).toHaveFocus();
    document.removeEventListener("keydown", reached);
  });

  it("completes once with the chosen mode, even on a double press", async () => {
    desktop();
    const { onSelectMode, onComplete, user } = showWelcome();
    await user.click(tile("search"));

    const getStarted = screen.getByRole("button", { name: "Get Started" });
    act(() => {
      getStarted.click();
      getStarted.click();
    });

    expect(onSelectMode.mock.calls).toEqual([["search"]]);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("every opening starts from enhancer and may complete again", async () => {
    desktop();
    const { onSelectMode, onComplete, reopen, user } = showWelcome();
    shiftTab();
    await user.click(screen.getByRole("button", { name: "Get Started" }));

    reopen();

    expect(chosenMode()).toBe("enhancer");
    await user.click(screen.getByRole("button", { name: "Get Started" }));
    expect(onSelectMode.mock.calls).toEqual([["search"], ["enhancer"]]);
    expect(onComplete).toHaveBeenCalledTimes(2);
  });

  it("Escape, a press and focus outside leave it open; Escape counts as handled", () => {
    desktop();
    const outside = document.body.appendChild(document.createElement("button"));
    const { onComplete } = showWelcome();
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });

    act(() => {
      screen.getByRole("dialog").dispatchEvent(escape);
    });
    fireEvent.pointerDown(outside);
    fireEvent.focusIn(outside);

    expect(escape.defaultPrevented).toBe(true);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onComplete).not.toHaveBeenCalled();
    outside.remove();
  });

  it("leaves Shift+Tab alone while closed", () => {
    desktop();
    renderInPage(<WelcomeDialog open={false} onSelectMode={vi.fn()} onComplete={vi.fn()} onClosed={vi.fn()} />);
    expect(shiftTab().defaultPrevented).toBe(false);
  });

  it.each([
    ["Tab", { key: "Tab", code: "Tab" }],
    ["Ctrl+Shift+Tab", { key: "Tab", code: "Tab", shiftKey: true, ctrlKey: true }],
  ])("leaves %s to the page while open", (_, keys) => {
    desktop();
    showWelcome();
    const reached = vi.fn();
    document.addEventListener("keydown", reached);
    shiftTab(keys);
    expect(reached).toHaveBeenCalledTimes(1);
    expect(chosenMode()).toBe("enhancer");
    document.removeEventListener("keydown", reached);
  });
});

describe("launch at login in the welcome", () => {
  const toggle = () => screen.getByRole("switch", { name: "Toggle launch at login" });

  it("outside the desktop app is off, disabled and says where to manage it", () => {
    showWelcome();
    expect(toggle()).toBeDisabled();
    expect(toggle()).not.toBeChecked();
    expect(screen.getByText("Manage this preference from the desktop app.")).toBeInTheDocument();
  });

  it.each([
    [false, "Launch at Login Enabled", "Quillbeacon will launch automatically on startup.", "plugin:autostart|enable"],
    [true, "Launch at Login Disabled", "Quillbeacon will no longer launch automatically.", "plugin:autostart|disable"],
  ])("switching from %s says %j", async (enabledBefore, title, description, command) => {
    const success = vi.spyOn(toast, "success");
    const shell = desktop(enabledBefore);
    const { user } = showWelcome();
    await waitFor(() => expect(toggle()).toBeEnabled());

    await user.click(toggle());

    await waitFor(() => expect(success).toHaveBeenCalledWith(title, { description }));
    expect(shell.callsOf(command)).toHaveLength(1);
    expect(toggle()).toHaveAttribute("aria-checked", String(!enabledBefore));
  });

  it.each([
    ["the service's text", "cannot write the autostart entry", "cannot write the autostart entry"],
    ["no text", "", "Unknown error occurred"],
  ])("a failed switch with %s shows it and keeps the switch", async (_, failure, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failed = vi.spyOn(toast, "error");
    desktop().handle("plugin:autostart|enable", () => {
      throw failure;
    });
    const { user } = showWelcome();
    await waitFor(() => expect(toggle()).toBeEnabled());

    await user.click(toggle());

    await waitFor(() => expect(failed).toHaveBeenCalledWith("Unable to update autostart", { description: shown }));
    expect(toggle()).not.toBeChecked();
    await waitFor(() => expect(toggle()).toBeEnabled());
  });

  it("an unreadable state shows its text under the switch, which stays usable", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    desktop().handle("plugin:autostart|is_enabled", () => {
      throw "autostart folder unreadable";
    });
    showWelcome();
    expect(await screen.findByText("autostart folder unreadable")).toHaveClass("text-red-400");
    expect(toggle()).toBeEnabled();
    expect(toggle()).not.toBeChecked();
  });
});
