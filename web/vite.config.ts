/// <reference types="node" />
/// <reference types="vitest/config" />
import { readFileSync, realpathSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { releaseNotes, releaseNotesProblem } from "./src/shell/releaseNotes";

const here = path.dirname(fileURLToPath(import.meta.url));

// JUCE's own frontend module (native functions, relay states), taken from the
// JUCE tree the app is built with. The page imports it lazily, so it becomes
// its own chunk, assets/index2.js.
export const juceFrontend =
  process.env.ORVELLINE_JUCE_FRONTEND ??
  path.resolve(here, "../.deps/juce/src/modules/juce_gui_extra/native/javascript/index.js");
// Rollup names modules by their real paths (the JUCE tree may be reached
// through a symbolic link).
function realPath(file: string): string {
  try {
    return realpathSync(file);
  } catch {
    return path.resolve(file);
  }
}
const juceFrontendReal = realPath(juceFrontend);
const juceFrontendDir = path.dirname(juceFrontendReal);
// The assistant's turn check for the GUI tests, loaded only under the editor's
// test probe: its own chunk, assets/probe.js.
const turnProbeReal = realPath(path.resolve(here, "src/assistant/turnProbe.ts"));
// The GUI checks' helpers, a chunk of their own (assets/checks.js) that the
// page loads only when a check asks for it.
const guiChecks = realPath(path.resolve(here, "src/checks/GuiChecks.tsx"));

// The app embeds these files by name; the page is served byte for byte and
// keeps CR LF line ends.
function embeddedFiles(): Plugin {
  return {
    name: "orvelline-embedded-files",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const name of ["index.html", "assets/index.js", "assets/index.css", "assets/index2.js", "assets/probe.js", "assets/checks.js"])
        if (!(name in bundle)) this.error(`The page build did not produce ${name}.`);
      const page = bundle["index.html"];
      if (page && page.type === "asset" && typeof page.source === "string")
        page.source = page.source.replace(/\r*\n/g, "\r\n");
    },
  };
}

// The AI vendor's client library imports its stand-ins for Node's modules
// lazily, on paths the page never takes (credential files, the agent
// toolset). Imported statically they stay with the library, so the build
// writes no chunk the app would not embed.
function sdkNodeStubsInline(): Plugin {
  return {
    name: "orvelline-sdk-node-stubs-inline",
    apply: "build",
    transform(code, id) {
      if (!/[\\/]@anthropic-ai[\\/]sdk[\\/]/.test(id) || !code.includes("await import(")) return null;
      const names = new Map<string, string>();
      const body = code.replace(/await import\(("[^"]+")\)/g, (_all, source: string) => {
        if (!names.has(source)) names.set(source, `orvellineStub${names.size}`);
        return `(await Promise.resolve(${names.get(source)}))`;
      });
      const imports = [...names].map(([source, name]) => `import * as ${name} from ${source};`).join("\n");
      return { code: `${imports}\n${body}`, map: null };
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

// The version history's newest entry is the product's version: the one the
// app is built as (ORVELLINE_VERSION, from the project), else the page's own.
function requireCurrentReleaseNotes(): Plugin {
  return {
    name: "orvelline-require-current-release-notes",
    apply: "build",
    buildStart() {
      const version =
        process.env.ORVELLINE_VERSION ??
        (JSON.parse(readFileSync(path.resolve(here, "package.json"), "utf8")) as { version: string }).version;
      const problem = releaseNotesProblem(releaseNotes, version);
      if (problem !== null) this.error(problem);
    },
  };
}

// The production build is embedded into the app, which serves every file by
// its name alone, so the names are fixed: assets/index.js, assets/index.css,
// assets/index2.js, assets/probe.js, assets/checks.js, index.html and the
// images of public/.
export default defineConfig({
  plugins: [react(), requireJuceFrontend(), requireCurrentReleaseNotes(), sdkNodeStubsInline(), embeddedFiles()],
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
        if (warning.code === "EVAL" && warning.id && path.dirname(realPath(warning.id)) === juceFrontendDir) return;
        warn(warning);
      },
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: (chunk) => {
          const facade = chunk.facadeModuleId ? realPath(chunk.facadeModuleId) : "";
          if (facade === juceFrontendReal) return "assets/index2.js";
          if (facade === guiChecks) return "assets/checks.js";
          if (chunk.moduleIds.some((id) => realPath(id) === turnProbeReal)) return "assets/probe.js";
          return "assets/[name].js";
        },
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
  },
});
