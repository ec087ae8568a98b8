import { expect, it } from "vitest";
import { installFakeShell } from "@test/fake-shell";
import { getAppMode } from "./api";

it("passes any stored app mode on unchanged", async () => {
  installFakeShell().handle("get_app_mode", () => "compact");
  await expect(getAppMode()).resolves.toBe("compact");
});
