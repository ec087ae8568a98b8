// How the benchmarks of the real program report what they measured: the
// nearest-rank percentiles of a list of times, and the machine's load.
import { readFileSync } from "node:fs";

/** The nearest-rank `p`th percentile of `values` (NaN when there are none). */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

/** Count, p50, p95 and worst of a list of milliseconds, to 0.1 ms. */
export const summary = (values) => ({
  n: values.length,
  p50_ms: +percentile(values, 50).toFixed(1),
  p95_ms: +percentile(values, 95).toFixed(1),
  max_ms: +Math.max(...values).toFixed(1),
});

/** The 1, 5 and 15 minute load averages, as /proc/loadavg gives them. */
export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
