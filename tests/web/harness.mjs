// What the page's browser tests share: a static server for the built page,
// Debian's chromium through playwright-core, a pass/fail log and a stand-in
// for JUCE's integration object.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, "../../web/package.json"));
const { chromium } = require("playwright-core");

export const fixture = async (name) => JSON.parse(await readFile(path.resolve(here, "../../web/tests/fixtures", name), "utf8"));

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

// argv: <built page folder> [chromium]
export async function startBrowserTest(argv = process.argv) {
  const dist = path.resolve(argv[2] ?? path.resolve(here, "../../web/dist"));
  const executablePath = argv[3] ?? process.env.ORVELLINE_CHROMIUM ?? "/usr/bin/chromium";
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
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const failures = [];
  const pageErrors = [];
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    if (!ok) failures.push(what);
  };
  // options: { viewport, deviceScaleFactor } for the context, and prepare(page),
  // run before the page loads (to install a controlled clock, say)
  const open = async (query = "", setup, options = {}) => {
    const { prepare, ...contextOptions } = options;
    const context = await browser.newContext(contextOptions);
    // The page loads the GUI checks' helpers (#orv-version, #orv-meters...)
    // only when asked, as the editor's probe asks.
    await context.addInitScript(() => {
      window.orvellineChecks = true;
    });
    if (Array.isArray(setup)) await context.addInitScript(setup[0], setup[1]);
    else if (setup) await context.addInitScript(setup);
    const page = await context.newPage();
    page.on("pageerror", (e) => pageErrors.push(String(e)));
    if (prepare) await prepare(page);
    await page.goto(`${origin}/${query}`);
    await page.waitForSelector(".app");
    return page;
  };
  const finish = async (error) => {
    if (error !== undefined) check(false, `the run completed (${error && error.stack ? error.stack : error})`);
    else check(pageErrors.length === 0, `no page errors (${pageErrors.join("; ")})`);
    await browser.close();
    server.close();
    if (failures.length > 0) {
      console.log(`${failures.length} check(s) failed`);
      process.exit(1);
    }
    console.log("all checks passed");
  };
  return { origin, browser, open, check, finish, dist };
}

// An init script (run in the page before its own scripts) that stands in for
// JUCE's integration object: native calls are recorded in window.__invoked
// and answered from `answers` (else true); relays answer their initial update
// request with the given properties and value; window.__JUCE__.backend
// .emitByBackend(id, text) plays an event from the plug-in.
export function juceStandIn({ answers = {}, sliders = {}, toggles = {}, combos = {} } = {}) {
  return [standIn, { answers, sliders, toggles, combos }];
}

// The stand-in followed by further init scripts, each a [function, argument]
// pair run in the page in that order (for example one that patches the
// stand-in's backend to answer a native by its arguments).
export function juceStandInWith(options, ...more) {
  const [fn, config] = juceStandIn(options);
  return { content: [[fn, config], ...more].map(([f, arg]) => `(${f})(${JSON.stringify(arg)});`).join("\n") };
}

function standIn(config) {
  {
    const listeners = new Map();
    window.__registrations = [];
    window.__invoked = [];
    window.__relaySets = [];
    const relays = new Map();
    for (const [id, r] of Object.entries(config.sliders))
      relays.set(`__juce__slider${id}`, [{ eventType: "propertiesChanged", ...r.properties }, { eventType: "valueChanged", value: r.value }]);
    for (const [id, value] of Object.entries(config.toggles)) relays.set(`__juce__toggle${id}`, [{ eventType: "valueChanged", value }]);
    for (const [id, r] of Object.entries(config.combos))
      relays.set(`__juce__comboBox${id}`, [
        { eventType: "propertiesChanged", name: id, parameterIndex: 0, choices: r.choices },
        { eventType: "valueChanged", value: r.choices.length > 1 ? r.index / (r.choices.length - 1) : 0 },
      ]);
    window.__JUCE__ = {
      postMessage() {},
      initialisationData: {
        orvellineVersion: ["0.17.0"],
        __juce__platform: ["linux"],
        __juce__functions: ["orvellineGetInfo", "orvellineGetPeers", "orvellineSetScope", "orvellineDebug"],
        __juce__registeredGlobalEventIds: [],
        __juce__sliders: Object.keys(config.sliders),
        __juce__toggles: Object.keys(config.toggles),
        __juce__comboBoxes: Object.keys(config.combos),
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
            reply("__juce__complete", { promiseId: payload.resultId, result: config.answers[payload.name] ?? true });
          } else if (relays.has(id) && payload.eventType === "requestInitialUpdate") {
            for (const body of relays.get(id)) reply(id, body);
          } else if (relays.has(id)) {
            window.__relaySets.push({ id, ...payload });
          }
        },
      },
    };
  };
}
