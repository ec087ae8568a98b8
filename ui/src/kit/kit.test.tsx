import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { AlertDialog, AlertDialogContent, AlertDialogTitle } from "./alert-dialog";
import { AlertDialogFrame } from "./alert-dialog-frame";
import { Button } from "./button";
import { cn } from "./cn";
import { Command, CommandEmpty, CommandList } from "./command";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "./dialog";
import { Progress } from "./progress";

const strict = (ui: React.ReactNode) => render(<StrictMode>{ui}</StrictMode>);

describe("class merge", () => {
  it("lets the later of two conflicting utilities win", () => {
    expect(cn("px-3 max-w-lg", false && "hidden", ["text-sm", { "max-w-xl": true }])).toBe("px-3 text-sm max-w-xl");
  });

  it("gives an alert dialog widened by its caller one width only", () => {
    strict(
      <AlertDialog open>
        <AlertDialogContent className="max-w-xl" aria-describedby={undefined}>
          <AlertDialogTitle>Delete prompt?</AlertDialogTitle>
        </AlertDialogContent>
      </AlertDialog>,
    );
    const dialog = screen.getByRole("alertdialog");
    expect(dialog).toHaveClass("max-w-xl");
    expect(dialog).not.toHaveClass("max-w-lg");
  });

  it("hands a button's classes to its child with asChild", () => {
    strict(
      <Button asChild variant="link" size="sm" className="px-1">
        <a href="#vault">Open</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Open" });
    expect(link).toHaveClass("text-primary", "h-8", "px-1");
    expect(link).not.toHaveClass("px-3");
  });

  it("replaces the empty slot's classes rather than merging them", () => {
    strict(
      <Command shouldFilter={false}>
        <CommandList>
          <CommandEmpty className="p-2">Nothing found</CommandEmpty>
        </CommandList>
      </Command>,
    );
    expect(screen.getByText("Nothing found").className).toBe("p-2");
  });
});

describe("Progress", () => {
  it.each([
    [undefined, "translateX(-100%)"],
    [40, "translateX(-60%)"],
    [100, "translateX(-0%)"],
  ])("with value %s moves its indicator by %s", (value, transform) => {
    const { container } = strict(<Progress value={value} />);
    const indicator = container.querySelector("[data-state] > div, [role=progressbar] > div");
    expect(indicator).toHaveStyle({ transform });
  });
});

describe("DialogContent", () => {
  function renderDialog(hideClose: boolean) {
    return strict(
      <Dialog defaultOpen>
        <DialogContent hideClose={hideClose}>
          <DialogTitle>Edit prompt</DialogTitle>
          <DialogDescription>Change the text</DialogDescription>
        </DialogContent>
      </Dialog>,
    );
  }

  it("shows no close button with hideClose", () => {
    renderDialog(true);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("closes from its close button", async () => {
    renderDialog(false);
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("AlertDialogFrame", () => {
  it.each([
    ["a paragraph", <p>The file is removed.</p>, "P"],
    [
      "a box of its own",
      <div className="rounded-md p-3">
        <span>The file is removed.</span>
      </div>,
      "DIV",
    ],
  ])("is named by its title and described by %s, which keeps its tag", (_, description, tag) => {
    strict(
      <AlertDialogFrame open title="Delete this prompt?" description={description} actions={<Button>Delete</Button>}>
        <p>Between</p>
      </AlertDialogFrame>,
    );
    const dialog = screen.getByRole("alertdialog");
    expect(dialog).toHaveAccessibleName("Delete this prompt?");
    expect(dialog).toHaveAccessibleDescription("The file is removed.");
    const described = document.getElementById(dialog.getAttribute("aria-describedby") ?? "");
    expect(described?.tagName).toBe(tag);
    expect(described).toHaveClass("text-sm");
  });
});
