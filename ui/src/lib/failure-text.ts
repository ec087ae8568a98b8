/**
 * What a toast says about a failure: an error's message, a plain text as it
 * is (commands and shell services fail with texts), else a fixed sentence.
 */
export function failureText(failure: unknown): string {
  if (failure instanceof Error && failure.message !== "") return failure.message;
  if (typeof failure === "string" && failure !== "") return failure;
  return "Unknown error occurred";
}
