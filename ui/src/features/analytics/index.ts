// Usage reports of the views.
export { trackEvent } from "./api";
export { useTrackEvent } from "./use-track-event";
