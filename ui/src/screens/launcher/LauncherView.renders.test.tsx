import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createElement, memo } from "react";
import { expect, it, vi } from "vitest";
import { launcherShell, renderLauncher, serveVault, trackedEvents } from "@test/launcher-fixture";
import { fileRow } from "@test/vault-fixture";

// The toaster is drawn by the launcher view itself, beside the palette: each
// time it renders, the view around the palette rendered. The footer is drawn
// by the palette, below its field and rows.
const renders = vi.hoisted(() => ({ toaster: 0, footer: 0 }));
vi.mock("./LauncherToaster", async (importOriginal) => {
  const real = await importOriginal<typeof import("./LauncherToaster")>();
  return {
    LauncherToaster: (props: Parameters<typeof real.LauncherToaster>[0]) => {
      renders.toaster++;
      return createElement(real.LauncherToaster, props);
    },
  };
});
vi.mock("./search/PaletteFooter", async (importOriginal) => {
  const real = await importOriginal<typeof import("./search/PaletteFooter")>();
  return {
    PaletteFooter: memo((props: Parameters<typeof real.PaletteFooter>[0]) => {
      renders.footer++;
      return createElement(real.PaletteFooter, props);
    }),
  };
});

const input = () => screen.getByPlaceholderText("Search prompts by title or body…");
const shownRowsQuery = () => document.querySelector("[data-rows-query]")?.getAttribute("data-rows-query");
const rowIds = () => [...document.querySelectorAll("[data-prompt-id]")].map((row) => row.getAttribute("data-prompt-id"));

it("typing and its replies draw the field and the rows, not the launcher around them nor the footer", async () => {
  const shell = launcherShell();
  serveVault(shell, [fileRow("alpha.md"), fileRow("beta.md"), fileRow("alphabet.md")]);
  renderLauncher();
  await waitFor(() => expect(rowIds()).toHaveLength(3));
  await waitFor(() => expect(document.activeElement).toBe(input()));

  Object.assign(renders, { toaster: 0, footer: 0 });
  await userEvent.type(input(), "alph");
  await waitFor(() => expect(shownRowsQuery()).toBe("alph"));
  expect(rowIds()).toEqual(["alpha.md", "alphabet.md"]);
  // The search's report, once the query has rested, draws nothing either.
  await waitFor(() => expect(trackedEvents(shell).map((event) => event.eventName)).toContain("Search Performed"));
  await userEvent.clear(input());
  await waitFor(() => expect(shownRowsQuery()).toBe(""));
  expect(rowIds()).toHaveLength(3);
  expect(renders).toEqual({ toaster: 0, footer: 0 });
});

it("typing into the enhancer draws the panel, not the launcher around it, and the text outlives a switch to search", async () => {
  let mode = "enhancer";
  const shell = launcherShell()
    .handle("get_app_mode", () => mode)
    .handle("set_app_mode", (args) => void (mode = String(args.mode)))
    .handle("getEnhancerMode", () => "clarity");
  serveVault(shell, [fileRow("alpha.md")]);
  renderLauncher();
  const field = () => screen.getByRole("textbox", { name: "Rough prompt" });
  await waitFor(() => expect(document.activeElement).toBe(field()));

  renders.toaster = 0;
  await userEvent.type(field(), "rough idea");
  expect(field()).toHaveValue("rough idea");
  expect(renders.toaster).toBe(0);

  await userEvent.keyboard("{Shift>}{Tab}{/Shift}");
  await waitFor(() => expect(input()).toBeInTheDocument());
  await userEvent.keyboard("{Shift>}{Tab}{/Shift}");
  await waitFor(() => expect(field()).toHaveValue("rough idea"));
});
