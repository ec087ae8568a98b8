// The launcher's stored mode: search or enhancer.
export * from "./api";
export * from "./records";
export { appModeQuery } from "./queries";
export { useAppMode } from "./use-app-mode";
