import { expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { trackEvent } from "./api";

it("reports an event with an empty property object when none is given", async () => {
  const shell = installFakeShell().handle("track_event", () => null);
  await trackEvent("Prompt Copied");
  expect(shell.callsOf("track_event")).toEqual([{ eventName: "Prompt Copied", properties: {} }]);
});
