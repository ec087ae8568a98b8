import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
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
