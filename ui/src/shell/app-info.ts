// What the shell knows about the running application.
import { invoke } from "./bridge";

/** The application's version text, as the shell reports it. */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
