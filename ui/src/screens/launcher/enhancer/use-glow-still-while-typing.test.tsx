import { fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GLOW_REST_MS, useGlowStillWhileTyping } from "./use-glow-still-while-typing";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function surfaceWithGlow(active: boolean) {
  const element = document.createElement("div");
  const field = element.appendChild(document.createElement("textarea"));
  document.body.append(element);
  const hook = renderHook(({ on }) => useGlowStillWhileTyping({ current: element }, on), { initialProps: { on: active } });
  const still = () => element.dataset.glow === "still";
  const press = () => fireEvent.keyDown(field, { key: "a" });
  return { ...hook, still, press };
}

describe("the glow ring while keys come", () => {
  it("stands still from a key press until no key came for the rest time", () => {
    const { still, press } = surfaceWithGlow(true);
    expect(still()).toBe(false);
    press();
    expect(still()).toBe(true);
    vi.advanceTimersByTime(GLOW_REST_MS - 100);
    press();
    vi.advanceTimersByTime(GLOW_REST_MS - 1);
    expect(still()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(still()).toBe(false);
  });

  it("turns again when the mode that shows it goes, and is never held outside it", () => {
    const { still, press, rerender } = surfaceWithGlow(true);
    press();
    rerender({ on: false });
    expect(still()).toBe(false);
    press();
    expect(still()).toBe(false);
    vi.runAllTimers();
    expect(still()).toBe(false);
  });
});
