import { fireEvent, render } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { WindowFrame } from "./window-frame";

function renderChrome() {
  const { container } = render(
    <StrictMode>
      <div className="relative h-screen w-screen">
        <WindowFrame />
      </div>
    </StrictMode>,
  );
  return (name: string) => container.querySelector(`[data-chrome="${name}"]`)!;
}

describe("resize grips", () => {
  it.each([
    ["NorthWest-grip", "NorthWest", 0],
    ["NorthEast-grip", "NorthEast", 0],
    ["SouthWest-grip", "SouthWest", 2],
    ["SouthEast-grip", "SouthEast", 1],
  ])("%s starts a resize of its own window from its corner, with any button", (grip, direction, button) => {
    const shell = installFakeShell("settings");
    const part = renderChrome();
    fireEvent.mouseDown(part(grip), { button });
    expect(shell.calls).toEqual([
      { cmd: "plugin:window|start_resize_dragging", args: { label: "settings", direction } },
    ]);
  });

  it("do nothing outside the shell", () => {
    const part = renderChrome();
    expect(() => fireEvent.mouseDown(part("SouthEast-grip"))).not.toThrow();
  });
});

describe("drag strips", () => {
  it("carry the drag mark and lie between the content and the grips, hidden from screen readers", () => {
    const part = renderChrome();
    for (const strip of ["top-strip", "bottom-strip", "left-strip", "right-strip"]) {
      expect(part(strip)).toHaveAttribute("data-drag-region", "true");
      expect(part(strip)).toHaveAttribute("aria-hidden", "true");
      expect(part(strip)).toHaveClass("absolute", "z-20", "cursor-move", "select-none");
    }
    expect(part("top-strip")).toHaveClass("top-0", "left-2", "right-2", "h-3");
    expect(part("left-strip")).toHaveClass("left-0", "top-2", "bottom-2", "w-3");
    expect(part("NorthWest-grip")).toHaveClass("z-30", "size-2", "cursor-nw-resize");
    expect(part("NorthWest-grip")).not.toHaveAttribute("data-drag-region");
  });
});
