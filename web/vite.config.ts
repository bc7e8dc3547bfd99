/// <reference types="node" />
/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const here = path.dirname(fileURLToPath(import.meta.url));

// JUCE's own frontend module (native functions, relay states), taken from the
// JUCE tree the app is built with. The page imports it lazily, so it becomes
// its own chunk, assets/index2.js.
export const juceFrontend =
  process.env.ORVELLINE_JUCE_FRONTEND ??
  path.resolve(here, "../.deps/juce/src/modules/juce_gui_extra/native/javascript/index.js");
const juceFrontendDir = path.dirname(juceFrontend);

// The page is served byte for byte from the app; it keeps CR LF line ends.
function crlfIndexHtml(): Plugin {
  return {
    name: "orvelline-crlf-index-html",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const page = bundle["index.html"];
      if (page && page.type === "asset" && typeof page.source === "string")
        page.source = page.source.replace(/\r*\n/g, "\r\n");
    },
  };
}

// Fails the build early with a clear message when the JUCE tree is missing.
function requireJuceFrontend(): Plugin {
  return {
    name: "orvelline-require-juce-frontend",
    apply: "build",
    buildStart() {
      try {
        readFileSync(juceFrontend);
      } catch {
        this.error(
          `JUCE's frontend module is not at ${juceFrontend}; run scripts/fetch-juce.sh or set ORVELLINE_JUCE_FRONTEND.`,
        );
      }
    },
  };
}

// The production build is embedded into the app, which serves every file by
// its name alone, so the names are fixed: assets/index.js, assets/index.css,
// assets/index2.js, index.html and the images of public/.
export default defineConfig({
  plugins: [react(), requireJuceFrontend(), crlfIndexHtml()],
  base: "./",
  resolve: {
    alias: { "juce-framework-frontend": juceFrontend },
  },
  server: {
    fs: { allow: [here, juceFrontendDir] },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: false,
    rollupOptions: {
      // JUCE's module evaluates Android's user scripts with eval; that is its own business.
      onwarn(warning, warn) {
        if (warning.code === "EVAL" && warning.id && path.resolve(path.dirname(warning.id)) === path.resolve(juceFrontendDir)) return;
        warn(warning);
      },
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId && path.resolve(chunk.facadeModuleId) === path.resolve(juceFrontend)
            ? "assets/index2.js"
            : "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
  },
});
