import { describe, expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { enhancePrompt, getEnhancerMode } from "./api";

describe("enhancer commands", () => {
  it.each([
    ["clarity", "clarity"],
    ["detailed", "detailed"],
    ["creative", "creative"],
    ["verbose", "clarity"],
    ["", "clarity"],
  ])("narrows the stored enhancer style %j to %j", async (stored, expected) => {
    installFakeShell().handle("getEnhancerMode", () => stored);
    await expect(getEnhancerMode()).resolves.toBe(expected);
  });

  it.each([
    [undefined, { prompt: "p", mode: "clarity" }],
    ["", { prompt: "p", mode: "clarity" }],
    ["Be terse", { prompt: "p", mode: "clarity", stylePrompt: "Be terse" }],
  ])("sends stylePrompt %j as %j", async (stylePrompt, sent) => {
    const shell = installFakeShell().handle("enhance_prompt", () => ({ text: "better" }));
    await expect(enhancePrompt({ prompt: "p", mode: "clarity", stylePrompt })).resolves.toEqual({ text: "better" });
    expect(shell.callsOf("enhance_prompt")).toEqual([sent]);
  });
});
