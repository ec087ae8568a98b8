// The command list trims item values; prompt ids are file paths, which may
// begin or end with a space, so they are encoded into values.
export const itemValue = (promptId: string) => encodeURIComponent(promptId);
export const promptIdOf = (value: string) => decodeURIComponent(value);
