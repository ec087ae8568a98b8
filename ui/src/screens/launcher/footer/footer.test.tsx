import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KeyCaps } from "@/kit/kbd";
import { TooltipProvider } from "@/kit/tooltip";
import { ENHANCER_INTRO_KEY, useEnhancerHint } from "./enhancer-hint";
import { LauncherFooterBar } from "./LauncherFooterBar";

function SearchFooter({ hasRows, onToggle }: { hasRows: boolean; onToggle: () => void }) {
  const { showBadge, dismissShown } = useEnhancerHint(hasRows);
  return (
    <LauncherFooterBar
      onOpenSettings={() => {}}
      modeToggle={{
        isEnhancerMode: false,
        showBadge,
        onToggle: () => {
          dismissShown();
          onToggle();
        },
      }}
    />
  );
}

function renderFooter(hasRows: boolean) {
  const onToggle = vi.fn();
  const view = render(<SearchFooter hasRows={hasRows} onToggle={onToggle} />, { wrapper: TooltipProvider });
  const rerender = (rows: boolean) => view.rerender(<SearchFooter hasRows={rows} onToggle={onToggle} />);
  return { onToggle, rerender };
}

const badge = () => screen.queryByText("NEW");
const toggle = () => screen.getByRole("button", { name: "Switch to enhancer mode" });

beforeEach(() => window.localStorage.clear());

describe("enhancer hint badge", () => {
  it("shows over a non-empty list and follows whether the list is empty", () => {
    const { rerender } = renderFooter(true);
    expect(badge()).toBeInTheDocument();
    rerender(false);
    expect(badge()).toBeNull();
    rerender(true);
    expect(badge()).toBeInTheDocument();
  });

  it("is dismissed for good by a click while it shows, and the mode still switches", async () => {
    const { onToggle, rerender } = renderFooter(true);
    await userEvent.click(toggle());
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(badge()).toBeNull();
    expect(window.localStorage.getItem(ENHANCER_INTRO_KEY)).toBe("dismissed");
    rerender(false);
    rerender(true);
    expect(badge()).toBeNull();
  });

  it("is not dismissed by a click while it is hidden", async () => {
    const { onToggle, rerender } = renderFooter(false);
    await userEvent.click(toggle());
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(window.localStorage.getItem(ENHANCER_INTRO_KEY)).toBeNull();
    rerender(true);
    expect(badge()).toBeInTheDocument();
  });

  it("stays hidden when web storage cannot be read, and the toggle still works", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    const { onToggle } = renderFooter(true);
    expect(badge()).toBeNull();
    await userEvent.click(toggle());
    expect(onToggle).toHaveBeenCalledTimes(1);
  });
});

describe("footer bar", () => {
  it("starts with the settings button when it has no mode toggle", () => {
    const onOpenSettings = vi.fn();
    render(<LauncherFooterBar onOpenSettings={onOpenSettings} leftSlot={<span>left</span>} />, { wrapper: TooltipProvider });
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((button) => button.getAttribute("aria-label"))).toEqual(["Open settings"]);
    expect(document.querySelector("[data-orientation=vertical]")).toBeNull();
    buttons[0]!.click();
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
  });

  it("shows no badge in enhancer mode", () => {
    render(
      <LauncherFooterBar onOpenSettings={() => {}} modeToggle={{ isEnhancerMode: true, onToggle: () => {}, showBadge: true }} />,
      { wrapper: TooltipProvider },
    );
    expect(screen.getByRole("button", { name: "Switch to search mode" })).toBeInTheDocument();
    expect(badge()).toBeNull();
  });
});

describe("a narrow footer", () => {
  // The row's own width, and what its content needs with and without key caps.
  let room = 0;
  let needs = { withHints: 0, withoutHints: 0 };
  beforeEach(() => {
    needs = { withHints: 450, withoutHints: 380 };
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => room);
    vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
      return Math.max(room, this.hasAttribute("data-hints-hidden") ? needs.withoutHints : needs.withHints);
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const footer = (label: string) => (
    <LauncherFooterBar
      onOpenSettings={() => {}}
      rightSlot={
        <button type="button">
          {label}
          <KeyCaps keys={["Ctrl", "K"]} />
        </button>
      }
    />
  );
  const hintsHidden = () => document.querySelector("[data-slot=launcher-footer] > div")!.hasAttribute("data-hints-hidden");

  it.each([
    ["hides the key caps only while the row would overflow with them", 400, true],
    ["keeps them where they fit", 460, false],
  ])("%s", (_case, width, hidden) => {
    room = width;
    render(footer("Options"), { wrapper: TooltipProvider });
    expect(hintsHidden()).toBe(hidden);
  });

  it("measures again when what it holds changes", async () => {
    room = 420;
    needs.withHints = 400;
    const { rerender } = render(footer("Copy"), { wrapper: TooltipProvider });
    expect(hintsHidden()).toBe(false);
    needs.withHints = 450;
    rerender(footer("Copied!"));
    await vi.waitFor(() => expect(hintsHidden()).toBe(true));
  });
});
