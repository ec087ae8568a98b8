// The shell's opener: hands a link (within the permitted scope, such as
// "mailto:") to the desktop's default application for it.
import { run } from "./bridge";

export function openUrl(url: string): Promise<void> {
  return run("plugin:opener|open_url", { url });
}
