import { run } from "@/shell/bridge";

export const trackEvent = (eventName: string, properties: Record<string, unknown> = {}) =>
  run("track_event", { eventName, properties });
