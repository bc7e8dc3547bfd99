// Page work with the Spectrum and Space panes showing (run by hand, not a
// test): the built page in chromium with a stand-in integration object fed
// like the plug-in feeds it (meters every 33 ms, spectrum every 60 ms, peer
// traces on every second event) at block 8192 and 16384, with three other
// instances, three overlaid snapshots, Crowd on and the pointer hovering over
// the spectrum. Page work is the main thread's task time (Performance
// metrics) per spectrum event; the views' own draw times come from the
// page's performance.now() counters. The reference in the same run is the
// same workspace with only the Wave display on.
//
// usage: node bench/page_spectrum_bench.mjs [built page folder] [seconds] [--profile]
// (--profile lists the functions with the most self time in the panes' runs)
import path from "node:path";
import { fileURLToPath } from "node:url";
import { juceStandIn, startBrowserTest } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.argv[2] ?? path.resolve(here, "../web/dist"));
const seconds = Number(process.argv[3] ?? 6);
const profile = process.argv.includes("--profile");

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const bandCentre = (i) => 20 * Math.pow(2, (i + 0.5) / 12);

function events(block, count) {
  const bins = block / 2 + 1;
  const hz = (k, b = block) => Math.max(1, (k * 48000) / b);
  const base = (f) => -30 - 10 * Math.log10(Math.max(f, 20) / 20);
  const bump = (f, c, db) => db * Math.exp(-Math.pow(Math.log2(f / c) / 0.35, 2));
  const curve = (n, b, shape) => Array.from({ length: n }, (_, k) => shape(hz(k, b)) + 3 * Math.sin(k * 1.3));
  const bands = (shape) => Array.from({ length: 121 }, (_, i) => shape(bandCentre(i)));
  const out = [];
  const snapshots = ["Ref A", "Ref B", "Ref C"].map((name, i) => {
    const tilt = (i - 1) * 0.5;
    const b = bands((f) => base(f) + tilt * Math.log2(f / 1000));
    return { name, avg: b64(curve(bins, block, (f) => base(f) + tilt * Math.log2(f / 1000))), bandsL: b64(b), bandsR: b64(b.map((v) => v - 1)) };
  });
  for (let n = 0; n < count; ++n) {
    const drift = 2000 + 800 * Math.sin(n * 0.2);
    const avg = curve(bins, block, (f) => base(f) + bump(f, 100, 15) + bump(f, drift, 9));
    const e = {
      bins,
      block,
      sampleRate: 48000,
      avg: b64(avg),
      peak: b64(avg.map((v) => v + 3)),
      ref: b64(curve(bins, block, (f) => base(f) + bump(f, 70, 18))),
      snapshot: { list: [], active: "", wanted: "" },
      chroma: new Array(12).fill(0.1),
      peers: {
        peers: [
          { id: 2, name: "Kick", colour: "#FF9A3C" },
          { id: 3, name: "Vocal", colour: "#4FD1C5" },
          { id: 4, name: "Keys", colour: "#D247BF" },
        ],
        refPeer: "",
      },
    };
    if (n % 2 === 0)
      e.peerTraces = [
        ["Kick", 2, "#FF9A3C", 60, 0],
        ["Vocal", 3, "#4FD1C5", 1500, 0.2],
        ["Keys", 4, "#D247BF", 500, -0.8],
      ].map(([name, id, colour, c, pan]) => {
        const b = bands((f) => base(f) - 6 + bump(f, c, 20) + Math.sin(n + f));
        return { id, name, colour, bands: b64(b), bandsL: b64(b.map((v) => v + 3 * pan)), bandsR: b64(b.map((v) => v - 3 * pan)) };
      });
    if (n === 0) e.snapshotTraces = snapshots;
    const side = (offset) => b64(curve(4097, 8192, (f) => base(f) + bump(f, 300, 6) + offset * Math.sin(Math.log2(f))));
    Object.assign(e, { spaceBlock: 8192, spaceL: side(3), spaceR: side(-3), spaceRefL: side(1), spaceRefR: side(-1) });
    e.key = { capturing: false, progress: 0, valid: false };
    out.push(JSON.stringify(e));
  }
  return out;
}

const { browser, origin, finish } = await startBrowserTest([undefined, undefined, dist]);
const standIn = juceStandIn({ answers: { orvellineGetInfo: { name: "Orvelline", version: "0.17.0" } } });

async function run(block, panes) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 980 }, deviceScaleFactor: 1 });
  await context.addInitScript(standIn[0], standIn[1]);
  const page = await context.newPage();
  await page.goto(`${origin}/?tab=analyser`);
  await page.waitForSelector(".spec__canvas");
  const off = panes === false ? ["Spectrum", "Space"] : panes === "spectrum" ? ["Space"] : panes === "space" ? ["Spectrum"] : [];
  for (const name of off) await page.locator('[aria-label="Analyser"]').getByRole("button", { name, exact: true }).click();
  const list = events(block, 24);
  await page.evaluate((texts) => {
    window.__events = texts;
    window.__sent = 0;
    window.__emitMs = 0;
  }, list);
  const box = await page.locator(panes === true || panes === "spectrum" ? ".spec__canvas" : panes === "space" ? ".space__canvas" : ".pane--wave").boundingBox();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height / 2);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  // The feeds at their rates; the pointer moves a little, as a hand does.
  await page.evaluate(() => {
    const meters = JSON.stringify({ rmsL: 0.3, rmsR: 0.3, peakL: 0.5, peakR: 0.5, hostMs: 0.3, transport: { playing: true, bpm: 120, ppq: 1, barStart: 0, sigNum: 4, sigDen: 4 } });
    const backend = window.__JUCE__.backend;
    window.__timers = [
      setInterval(() => backend.emitByBackend("orvellineMeters", meters), 33),
      setInterval(() => {
        const t0 = performance.now();
        backend.emitByBackend("orvellineSpectrum", window.__events[window.__sent % window.__events.length]);
        window.__emitMs += performance.now() - t0;
        window.__sent += 1;
      }, 60),
    ];
  });
  await page.waitForTimeout(1500); // settle
  if (profile && panes) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  const start = await metric();
  const s0 = await page.evaluate(() => ({ sent: window.__sent, emit: window.__emitMs, draws: JSON.parse(JSON.stringify(window.__orvellineDraws)) }));
  const until = Date.now() + seconds * 1000;
  let wiggle = 0;
  while (Date.now() < until) {
    await page.mouse.move(box.x + box.width * 0.4 + (wiggle++ % 2) * 3, box.y + box.height / 2);
    await page.waitForTimeout(33);
  }
  const end = await metric();
  if (profile && panes) {
    const { profile: p } = await cdp.send("Profiler.stop");
    const self = new Map();
    const dt = new Map();
    for (let i = 0; i < p.samples.length; ++i) dt.set(p.samples[i], (dt.get(p.samples[i]) ?? 0) + (p.timeDeltas[i] ?? 0));
    for (const node of p.nodes) {
      const name = `${node.callFrame.functionName || "(anonymous)"} ${node.callFrame.url.split("/").pop()}:${node.callFrame.lineNumber}`;
      self.set(name, (self.get(name) ?? 0) + (dt.get(node.id) ?? 0) / 1000);
    }
    console.log([...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, ms]) => `    ${ms.toFixed(0).padStart(6)} ms  ${n}`).join("\n"));
  }
  const s1 = await page.evaluate(() => ({ sent: window.__sent, emit: window.__emitMs, draws: JSON.parse(JSON.stringify(window.__orvellineDraws)) }));
  await page.evaluate(() => window.__timers.forEach(clearInterval));
  await context.close();
  const frames = s1.sent - s0.sent;
  const per = (a, b) => ((b - a) * 1000) / frames;
  const draw = (name) => {
    const a = s0.draws[name] ?? { count: 0, ms: 0 };
    const b = s1.draws[name] ?? { count: 0, ms: 0 };
    return b.count > a.count ? { perDraw: (b.ms - a.ms) / (b.count - a.count), draws: b.count - a.count } : { perDraw: 0, draws: 0 };
  };
  return {
    frames,
    taskMs: per(start.TaskDuration, end.TaskDuration),
    scriptMs: per(start.ScriptDuration, end.ScriptDuration),
    layoutMs: per(start.LayoutDuration, end.LayoutDuration) + per(start.RecalcStyleDuration, end.RecalcStyleDuration),
    emitMs: (s1.emit - s0.emit) / frames,
    spectrum: draw("spectrum"),
    space: draw("space"),
    spectrumBase: draw("spectrum base"),
    spaceBase: draw("space base"),
  };
}

try {
  console.log(`page work per spectrum event (60 ms apart, meters every 33 ms between), ${seconds} s per run`);
  for (const block of [8192, 16384]) {
    const reference = await run(block, false);
    const both = await run(block, true);
    const f = (x) => x.toFixed(2);
    console.log(`block ${block}:`);
    console.log(`  Wave only (reference): task ${f(reference.taskMs)} ms (script ${f(reference.scriptMs)}, style+layout ${f(reference.layoutMs)}) over ${reference.frames} events`);
    console.log(`  Spectrum + Space:      task ${f(both.taskMs)} ms (script ${f(both.scriptMs)}, style+layout ${f(both.layoutMs)}) over ${both.frames} events`);
    console.log(`    event dispatch incl. synchronous work ${f(both.emitMs)} ms`);
    console.log(`    spectrum: ${f(both.spectrum.perDraw)} ms per draw x ${both.spectrum.draws} (a new frame's drawing with its painting ${f(both.spectrumBase.perDraw)} ms x ${both.spectrumBase.draws})`);
    console.log(`    space:    ${f(both.space.perDraw)} ms per draw x ${both.space.draws} (a new frame's drawing with its painting ${f(both.spaceBase.perDraw)} ms x ${both.spaceBase.draws})`);
    console.log(`    ratio to the reference ${f(both.taskMs / Math.max(1e-6, reference.taskMs))}`);
    for (const only of ["spectrum", "space"]) {
      const one = await run(block, only);
      console.log(`  ${only} alone: task ${f(one.taskMs)} ms (script ${f(one.scriptMs)}), draw ${f(one[only].perDraw)} ms x ${one[only].draws}`);
    }
  }
} finally {
  await finish();
}
