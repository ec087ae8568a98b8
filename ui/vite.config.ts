import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The shell serves the pages under a policy that allows scripts by file hash
// only, so an inline script in a built page would never run.
const INLINE_SCRIPT = /<script\b(?![^>]*\ssrc=)[^>]*>/i;

function noInlineScripts(): Plugin {
  return {
    name: "quillbeacon:no-inline-scripts",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === "asset" && file.fileName.endsWith(".html") && INLINE_SCRIPT.test(String(file.source))) {
          this.error(`${file.fileName} contains an inline script`);
        }
      }
    },
  };
}

// The backend's build passes its feedback-address setting here; a build run by
// hand gets that setting's default.
const FEEDBACK_ADDRESS = process.env.QB_FEEDBACK_ADDRESS || "feedback@quillbeacon.example";

export default defineConfig({
  define: { __QB_FEEDBACK_ADDRESS__: JSON.stringify(FEEDBACK_ADDRESS) },
  plugins: [react(), tailwindcss(), noInlineScripts()],
  resolve: {
    alias: {
      "@": fileURLToPath(new URL("./src", import.meta.url)),
      "@test": fileURLToPath(new URL("./test", import.meta.url)),
    },
  },
  server: { port: 1420, strictPort: true },
  build: {
    // WebKit preloads modules itself; the polyfill would only add code.
    modulePreload: { polyfill: false },
  },
  test: {
    // Generous deadlines: a loaded machine may be many times slower, and a
    // test waits for conditions, never for a time.
    testTimeout: 60_000,
    restoreMocks: true,
    // The file name decides where a test runs: "*.test.tsx" renders or needs
    // the page's globals and runs in jsdom; "*.test.ts" needs neither and runs
    // in plain Node, without jsdom's set-up, where a touch of the DOM fails.
    projects: [
      {
        extends: true,
        test: {
          name: "page",
          environment: "jsdom",
          include: ["{src,test}/**/*.test.tsx"],
          setupFiles: ["./test/setup.ts", "./test/setup-page.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "logic",
          environment: "node",
          include: ["{src,test}/**/*.test.ts"],
          setupFiles: ["./test/setup.ts"],
        },
      },
    ],
  },
});
