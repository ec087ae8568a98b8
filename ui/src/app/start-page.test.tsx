import { act, screen, waitFor } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { reloadPage } from "@/lib/reload";
import { startPage } from "./start-page";

vi.mock("@/lib/reload", () => ({ reloadPage: vi.fn() }));

// The launcher view can be made to throw, to reach the error screen.
const launcher = vi.hoisted(() => ({ failure: undefined as { value: unknown } | undefined }));
vi.mock("@/screens/launcher", () => ({
  LauncherView: () => {
    if (launcher.failure) throw launcher.failure.value;
    return <div data-view="launcher" />;
  },
}));

let root: Root | undefined;

beforeEach(() => {
  launcher.failure = undefined;
  document.body.innerHTML = '<div id="root"></div>';
  document.documentElement.className = "";
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
});

function start(): void {
  act(() => {
    root = startPage();
  });
}

const shownView = () => document.querySelector("[data-view]")?.getAttribute("data-view");

describe("page entry", () => {
  it("stops when the root element is missing", () => {
    document.body.innerHTML = "";
    expect(() => startPage()).toThrow("Root container #root not found");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("sets the dark theme before the page renders", () => {
    installFakeShell("main");
    start();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });
});

describe("window routing", () => {
  it.each([
    ["main", "/index.html", "launcher"],
    ["main", "/index.html?window=settings", "launcher"],
    ["settings", "/index.html?window=settings", "settings"],
    ["settings", "/index.html", "settings"],
    ["clipboard-preview", "/index.html", "launcher"],
  ])("a window labelled %s at %s shows the %s view", (label, address, view) => {
    // A label without permissions cannot register the reload listener.
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.history.replaceState(null, "", address);
    installFakeShell(label);
    start();
    expect(shownView()).toBe(view);
  });

  it("outside the shell shows the launcher and logs once that there is no window", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    start();
    expect(shownView()).toBe("launcher");
    const noWindow = errors.mock.calls.filter(([text]) => text === "Failed to access app webview window:");
    expect(noWindow).toHaveLength(1);
  });
});

describe("reload", () => {
  it("reloads the page on app://reload sent to its window, with one listener", async () => {
    const shell = installFakeShell("settings");
    start();
    await waitFor(() => expect(shell.listenerCount("app://reload")).toBe(1));
    expect(shell.callsOf("plugin:event|listen")).toContainEqual(expect.objectContaining({ target: "settings" }));

    act(() => shell.emit("app://reload"));
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it("logs a listener the shell refuses, and the page still shows", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell("main").handle("plugin:event|listen", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    start();
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith(
        "Failed to register reload listener:",
        "Command plugin:event|listen not allowed by ACL",
      ),
    );
    expect(shownView()).toBe("launcher");
  });
});

describe("error screen", () => {
  it.each([
    ["a thrown text", "No vault directory set", "No vault directory set"],
    ["an error object", new Error("Render failed"), "Render failed"],
    ["nothing", undefined, "Unknown error"],
    ["null", null, "Unknown error"],
  ])("shows %s and renders the page again on Try again", async (_kind, thrown, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell("main");
    launcher.failure = { value: thrown };
    start();

    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();

    launcher.failure = undefined;
    act(() => screen.getByRole("button", { name: "Try again" }).click());
    expect(shownView()).toBe("launcher");
  });
});
