/**
 * The text a failure carries: a bare text as it is, or the message of an
 * error object; null when it carries none, so the caller's own words stand in.
 */
export function failureText(failure: unknown): string | null {
  if (typeof failure === "string") return failure === "" ? null : failure;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const { message } = failure as { message: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  return null;
}
