import { invoke, run } from "@/shell/bridge";

/** The stored mode text as replied, not narrowed. */
export const getAppMode = () => invoke<string>("get_app_mode");

export const setAppMode = (mode: string) => run("set_app_mode", { mode });
