export const appModeKeys = {
  mode: ["appMode"],
} as const;

export const appModeMutationKeys = {
  setMode: ["appMode", "set"],
} as const;
