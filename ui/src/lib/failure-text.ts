/**
 * The text a failure carries: a plain text as it is (commands and shell
 * services fail with texts), or the message of an error object (an Error,
 * or one that came through the bridge as a plain object); the caller's
 * `fallback` when it carries none.
 */
export function failureText(failure: unknown, fallback = "Unknown error occurred"): string {
  if (typeof failure === "string") return failure === "" ? fallback : failure;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const { message } = failure as { message: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}
