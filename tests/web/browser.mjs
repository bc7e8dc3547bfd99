// What the page's browser tests share: a static server for the built page,
// Debian's chromium through playwright-core, and a list of named checks.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, "../../web/package.json"));
const { chromium } = require("playwright-core");

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

// Serves the folder; answers with its origin and a close function.
export async function servePage(dist) {
  const server = createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(dist, name === "/" ? "index.html" : name);
    if (!file.startsWith(dist)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

export function launchChromium(executablePath) {
  return chromium.launch({
    executablePath: executablePath ?? process.env.ORVELLINE_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

export function checks() {
  const failures = [];
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    if (!ok) failures.push(what);
  };
  const finish = () => {
    if (failures.length > 0) {
      console.log(`${failures.length} check(s) failed`);
      process.exit(1);
    }
    console.log("all checks passed");
  };
  return { check, finish };
}

// A stand-in for the plug-in's integration object, installed before the page
// loads (page.addInitScript(standIn, options)). Native calls are recorded in
// window.__invoked and answered from options.answers (true otherwise);
// window.__emit(id, payload) sends an event as the plug-in would (through
// JSON); options.relay(id, payload, reply), given as source text, answers
// relay traffic. window.__registrations lists every listener added.
export function standIn(options) {
  const listeners = new Map();
  const answers = options.answers ?? {};
  // eslint-disable-next-line no-new-func
  const relay = options.relay ? new Function(`return (${options.relay})`)() : () => undefined;
  window.__registrations = [];
  window.__invoked = [];
  window.__JUCE__ = {
    postMessage() {},
    initialisationData: {
      orvellineVersion: [options.version ?? "0.17.0"],
      __juce__platform: ["linux"],
      __juce__functions: Object.keys(answers),
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: options.sliders ?? [],
      __juce__toggles: [],
      __juce__comboBoxes: options.comboBoxes ?? [],
    },
    backend: {
      addEventListener(id, fn) {
        window.__registrations.push(id);
        if (!listeners.has(id)) listeners.set(id, []);
        listeners.get(id).push(fn);
        return [id, listeners.get(id).length - 1];
      },
      removeEventListener() {}, // as unreliable as the framework's own
      emitByBackend(id, text) {
        for (const fn of listeners.get(id) ?? []) fn(JSON.parse(text));
      },
      emitEvent(id, payload) {
        const reply = (to, body) => setTimeout(() => window.__JUCE__.backend.emitByBackend(to, JSON.stringify(body)), 5);
        if (id === "__juce__invoke") {
          window.__invoked.push({ name: payload.name, params: payload.params });
          reply("__juce__complete", { promiseId: payload.resultId, result: answers[payload.name] ?? true });
        }
        relay(id, payload, reply);
      },
    },
  };
  window.__emit = (id, payload) => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload));
}
