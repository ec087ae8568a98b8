export const enhancerKeys = {
  style: ["enhancerMode"],
} as const;

export const enhancerMutationKeys = {
  setStyle: ["enhancerMode", "set"],
  enhancePrompt: ["enhancer", "enhancePrompt"],
} as const;
