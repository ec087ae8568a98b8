import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createElement } from "react";
import { expect, it, vi } from "vitest";
import { launcherShell, renderLauncher, serveVault } from "@test/launcher-fixture";
import { fileRow } from "@test/vault-fixture";

// The toaster is drawn by the launcher view itself, beside the palette: each
// time it renders, the view around the palette rendered.
const toaster = vi.hoisted(() => ({ renders: 0 }));
vi.mock("./LauncherToaster", async (importOriginal) => {
  const real = await importOriginal<typeof import("./LauncherToaster")>();
  return {
    LauncherToaster: (props: Parameters<typeof real.LauncherToaster>[0]) => {
      toaster.renders++;
      return createElement(real.LauncherToaster, props);
    },
  };
});

const input = () => screen.getByPlaceholderText("Search prompts by title or body…");
const shownRowsQuery = () => document.querySelector("[data-rows-query]")?.getAttribute("data-rows-query");
const rowIds = () => [...document.querySelectorAll("[data-prompt-id]")].map((row) => row.getAttribute("data-prompt-id"));

it("typing and its replies draw the palette, not the launcher around it", async () => {
  serveVault(launcherShell(), [fileRow("alpha.md"), fileRow("beta.md"), fileRow("alphabet.md")]);
  renderLauncher();
  await waitFor(() => expect(rowIds()).toHaveLength(3));
  await waitFor(() => expect(document.activeElement).toBe(input()));

  toaster.renders = 0;
  await userEvent.type(input(), "alph");
  await waitFor(() => expect(shownRowsQuery()).toBe("alph"));
  expect(rowIds()).toEqual(["alpha.md", "alphabet.md"]);
  await userEvent.clear(input());
  await waitFor(() => expect(shownRowsQuery()).toBe(""));
  expect(rowIds()).toHaveLength(3);
  expect(toaster.renders).toBe(0);
});
