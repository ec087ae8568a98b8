export const windowMutationKeys = {
  restorePreviousApp: ["window", "restorePreviousApp"],
} as const;
