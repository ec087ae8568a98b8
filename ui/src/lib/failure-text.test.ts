import { describe, expect, it } from "vitest";
import { failureText } from "./failure-text";

describe("failureText", () => {
  it.each([
    [new Error("disk full"), "disk full"],
    [new TypeError("not a function"), "not a function"],
    ["Shortcut cannot be empty", "Shortcut cannot be empty"],
    ["", "Unknown error occurred"],
    [new Error(""), "Unknown error occurred"],
    [null, "Unknown error occurred"],
    [undefined, "Unknown error occurred"],
    [{ code: 5 }, "Unknown error occurred"],
    [42, "Unknown error occurred"],
    // An error object that came through the bridge is a plain object.
    [{ message: "connection refused" }, "connection refused"],
    [{ message: 7 }, "Unknown error occurred"],
  ])("%o reads %j", (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });

  it.each([
    ["", "Failed to download update"],
    [null, "Failed to download update"],
    ["signature mismatch", "signature mismatch"],
  ])("%o with the caller's fallback reads %j", (failure, text) => {
    expect(failureText(failure, "Failed to download update")).toBe(text);
  });
});
