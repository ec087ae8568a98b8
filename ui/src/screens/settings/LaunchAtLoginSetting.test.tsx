import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "@test/deferred";
import { installFakeShell } from "@test/fake-shell";
import { renderInPage } from "@test/render";
import { LaunchAtLoginSetting } from "./LaunchAtLoginSetting";

const toggle = () => screen.getByRole("switch", { name: "Toggle launch at login" });

describe("LaunchAtLoginSetting", () => {
  it("switches on and off with a toast each time, and is disabled while a change runs", async () => {
    const enabling = deferred<null>();
    const shell = installFakeShell("settings")
      .handle("plugin:autostart|is_enabled", () => false)
      .handle("plugin:autostart|enable", () => enabling.promise)
      .handle("track_event", () => null);
    const user = userEvent.setup();
    renderInPage(<LaunchAtLoginSetting />);
    await waitFor(() => expect(toggle()).toBeEnabled());

    await user.click(toggle());
    expect(toggle()).toBeDisabled();
    enabling.resolve(null);
    expect(await screen.findByText("Launch at Login Enabled")).toBeInTheDocument();
    expect(screen.getByText("Quillbeacon will launch automatically on startup.")).toBeInTheDocument();
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toggle()).toBeChecked();

    await user.click(toggle());
    expect(await screen.findByText("Launch at Login Disabled")).toBeInTheDocument();
    expect(screen.getByText("Quillbeacon will no longer launch automatically.")).toBeInTheDocument();
    expect(toggle()).not.toBeChecked();
    await waitFor(() =>
      expect(shell.callsOf("track_event")).toEqual([
        { eventName: "Autostart Toggled", properties: { enabled: true } },
        { eventName: "Autostart Toggled", properties: { enabled: false } },
      ]),
    );
  });

  it("keeps the old position when a change fails and shows why, as a toast and under the row", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell("settings")
      .handle("plugin:autostart|is_enabled", () => false)
      .handle("plugin:autostart|enable", () => {
        throw "cannot write ~/.config/autostart";
      });
    const user = userEvent.setup();
    renderInPage(<LaunchAtLoginSetting />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await user.click(toggle());
    expect(await screen.findByText("Unable to update autostart")).toBeInTheDocument();
    expect(screen.getAllByText("cannot write ~/.config/autostart")).toHaveLength(2);
    expect(toggle()).not.toBeChecked();
  });

  it("is disabled outside the desktop program", () => {
    renderInPage(<LaunchAtLoginSetting />);
    expect(toggle()).toBeDisabled();
  });
});
