import { afterEach, describe, expect, it } from "vitest";
import { formatMegabytes, formatReleaseDate } from "./format";

const zoneBefore = process.env.TZ;
afterEach(() => {
  process.env.TZ = zoneBefore;
});

describe("release date", () => {
  // Ten hours behind and fourteen ahead of UTC: a date read as midnight UTC
  // would slip to the day before in the first.
  it.each(["Pacific/Honolulu", "UTC", "Europe/Berlin", "Pacific/Kiritimati"])(
    "a plain date names the same day in %s",
    (zone) => {
      process.env.TZ = zone;
      expect(formatReleaseDate("2026-03-05", "en-US")).toBe("3/5/2026");
      expect(formatReleaseDate("2026-01-01", "en-US")).toBe("1/1/2026");
    },
  );

  it.each([
    ["2026-03-05T23:30:00Z", "Asia/Tokyo", "3/6/2026"],
    ["2026-03-05T23:30:00Z", "America/New_York", "3/5/2026"],
    ["2026-03-05T02:00:00+02:00", "UTC", "3/5/2026"],
  ])("a time stamp %s shows the day it falls on in %s", (date, zone, shown) => {
    process.env.TZ = zone;
    expect(formatReleaseDate(date, "en-US")).toBe(shown);
  });

  it.each(["", "soon", "2026-02-30", "2026-13-01", "05/03/2026x"])("%j is no date", (date) => {
    expect(formatReleaseDate(date, "en-US")).toBeNull();
  });
});

describe("megabytes", () => {
  it.each([
    [0, "0.0"],
    [1_572_864, "1.5"],
    [3_145_728, "3.0"],
    [104_857, "0.1"],
  ])("%d bytes read %s", (bytes, shown) => {
    expect(formatMegabytes(bytes)).toBe(shown);
  });
});
