export type AppMode = "search" | "enhancer";
