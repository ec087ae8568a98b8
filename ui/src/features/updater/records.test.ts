import { describe, expect, it } from "vitest";
import { type DownloadEvent, NO_PROGRESS, applyDownloadEvent } from "./records";

const started = (contentLength: number | null): DownloadEvent => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: "Progress", data: { chunkLength } });
const finished: DownloadEvent = { event: "Finished", data: {} };

describe("download progress", () => {
  it.each([
    ["half of a known length", [started(3_145_728), chunk(1_048_576), chunk(524_288)], [1_572_864, 3_145_728, 50]],
    ["a half percent rounds up", [started(8), chunk(1)], [1, 8, 13]],
    ["just under a half rounds down", [started(1000), chunk(124)], [124, 1000, 12]],
    ["chunks past the total stay at 100", [started(100), chunk(80), chunk(80)], [160, 100, 100]],
    ["no length stays at 0 while bytes arrive", [started(null), chunk(500), chunk(500)], [1000, 0, 0]],
    ["no length reaches 100 when finished", [started(null), chunk(500), finished], [500, 0, 100]],
    ["finished fills a known length", [started(1000), chunk(10), finished], [1000, 1000, 100]],
    ["a new start begins again", [started(10), chunk(10), started(40), chunk(10)], [10, 40, 25]],
  ] as const)("%s", (_, events, [downloaded, total, percentage]) => {
    const progress = events.reduce(applyDownloadEvent, NO_PROGRESS);
    expect(progress).toEqual({ downloaded, total, percentage });
  });
});
