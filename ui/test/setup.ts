import { afterEach } from "vitest";
import { removeFakeShell } from "./fake-shell";

// Every test starts outside the shell; it installs its own fake shell.
afterEach(() => removeFakeShell());
