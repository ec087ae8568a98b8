import { describe, expect, it } from "vitest";
import type { Monitor } from "@/shell/windows";
import { inputWindowHeight, resultWindowHeight, roomBelow, screenHeight } from "./window-fit";

const monitor = (workHeight: number, scaleFactor: number): Monitor => ({
  name: "DP-1",
  position: { x: 0, y: 0 },
  size: { width: 2000, height: workHeight + 60 },
  workArea: { position: { x: 0, y: 30 }, size: { width: 2000, height: workHeight } },
  scaleFactor,
});

describe("screenHeight", () => {
  it.each([
    ["a 1080 px work area at scale 1", monitor(1080, 1), 1080],
    ["a 2160 px work area at scale 2", monitor(2160, 2), 1080],
    ["a 1000 px work area at scale 1.25", monitor(1000, 1.25), 800],
    ["no monitor", null, 720],
    ["a monitor without scale", monitor(1080, 0), 720],
  ])("of %s is %d", (_case, shown, height) => {
    expect(screenHeight(shown, 320)).toBe(height);
  });
});

describe("roomBelow", () => {
  it.each([
    ["a window at the work area's top", monitor(1080, 1), 30, 1080],
    ["a window 200 px down", monitor(1080, 1), 230, 880],
    ["a window at scale 2", monitor(2160, 2), 430, 880],
    ["a window above the work area", monitor(1080, 1), 0, 1080],
    ["no monitor", null, 500, 720],
  ])("for %s", (_case, shown, top, room) => {
    expect(roomBelow(shown, { x: 0, y: top }, 320)).toBe(room);
  });
});

describe("inputWindowHeight", () => {
  it.each([
    ["a short text keeps the base", { fieldHeight: 188, needed: 100, current: 320, room: 1080 }, 320],
    ["a text two lines taller grows by them", { fieldHeight: 188, needed: 240, current: 320, room: 1080 }, 372],
    ["measured in a taller window, the same text gives the same height", { fieldHeight: 240, needed: 240, current: 372, room: 1080 }, 372],
    ["deleting the text brings back the base", { fieldHeight: 600, needed: 26, current: 732, room: 1080 }, 320],
    ["a long text stops at the room the work area leaves", { fieldHeight: 188, needed: 2400, current: 320, room: 800 }, 800],
    ["less room than the base keeps the base", { fieldHeight: 188, needed: 2400, current: 320, room: 200 }, 320],
    ["without a monitor the fallback bounds it", { fieldHeight: 188, needed: 5000, current: 320, room: 720 }, 720],
  ])("%s", (_case, fit, height) => {
    expect(inputWindowHeight(fit)).toBe(height);
  });
});

describe("resultWindowHeight", () => {
  const layout = { base: 320, inputBlock: 49, footer: 45 };
  it.each([
    ["a short result keeps the base", { ...layout, content: 120, screen: 1080 }, 320],
    ["a medium result fits its content", { ...layout, content: 400, screen: 1080 }, 494],
    ["a tall result on a large screen stops at 680", { ...layout, content: 5000, screen: 1440 }, 680],
    ["a tall result on a 700 px screen stops at 85 % of it", { ...layout, content: 5000, screen: 700 }, 595],
    ["on a tiny screen it never goes below the base", { ...layout, content: 5000, screen: 300 }, 320],
    ["a grown input is the base", { ...layout, base: 520, content: 100, screen: 1080 }, 520],
    ["a base above 680 still stops at 680", { ...layout, base: 720, content: 5000, screen: 1080 }, 680],
  ])("%s", (_case, fit, height) => {
    expect(resultWindowHeight(fit)).toBe(height);
  });
});
