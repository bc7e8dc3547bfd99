// The page's main-thread work per meters frame (decoding, stores, React and
// canvas drawing), measured in Debian's chromium on the built page. Run by
// hand; not a test.
//
// usage: node bench/page_frame_bench.mjs [built page folder] [seconds per run]
//
// Each run loads the page in the grid layout with the Wave pane and the Phase
// card showing and plays pre-built "orvellineMeters" payloads through a
// stand-in for JUCE's integration object, one every 33 ms. Chromium's own
// counters (TaskDuration: all main-thread work; ScriptDuration; Layout and
// RecalcStyle) are read before and after and divided by the frames played;
// the page's Performance API times the synchronous part of each frame (the
// event's decoding, the store and React's render with the canvas draws in its
// layout effects). The reference, in the same run, is the same page with no
// frames played (its idle work per 33 ms) and the preview without the plug-in
// (its sample feeds). Each figure is the median of three runs.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { juceStandIn, startBrowserTest } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = process.argv[2] ?? path.resolve(here, "../web/dist");
const seconds = Number(process.argv[3] ?? 8);
const { open, finish } = await startBrowserTest(["", "", dist]);

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
function payloads(count) {
  const out = [];
  for (let f = 0; f < count; ++f) {
    const s = 0.05 * f;
    const scope = [];
    for (let m = 0; m < 512; ++m) scope.push(0.6 * Math.sin((8 * Math.PI * m) / 512), 0.6 * Math.sin((8 * Math.PI * m) / 512 + s));
    const wave = [];
    const waveRef = [];
    for (let i = 0; i < 1200; ++i) {
      const x = ((i + 7 * f) % 300) / 300;
      const v = 0.7 * Math.exp(-5 * x) * Math.sin(2 * Math.PI * 12 * x);
      wave.push(v, 0.9 * v);
      waveRef.push(0.6 * v, 0.5 * v);
    }
    const ppq = (f * 124) / 60 / 30;
    out.push(
      JSON.stringify({
        rmsL: 0.3 + 0.05 * Math.sin(s), rmsR: 0.28, peakL: 0.6, peakR: 0.55, corr: Math.cos(s),
        refActive: true, refRms: 0.25, refPeak: 0.5, refCorr: Math.cos(0.7 * s), refSource: "Peer", refPeer: "Kick",
        lufsM: -14 + 2 * Math.sin(s), lufsS: -15, lufsI: -16.2, lra: 6.4,
        scope: b64(scope), wave: b64(wave), waveRef: b64(waveRef), waveMs: 100, waveBeats: 0, waveAnchored: false, waveEnvelope: false,
        hostMs: 0.4, hostBreakdown: { meters: 0.3, spectrum: 0.1, peers: 0 },
        transport: { playing: true, bpm: 124, ppq, barStart: Math.floor(ppq / 4) * 4, sigNum: 4, sigDen: 4 },
      }),
    );
  }
  return out;
}
const frames = payloads(60);

async function run(label, { dpr, play, backend }) {
  const page = await open(process.env.BENCH_QUERY ?? "?layout=grid", backend ? juceStandIn({}) : undefined, { viewport: { width: 1180, height: 980 }, deviceScaleFactor: dpr });
  await page.waitForTimeout(1000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.evaluate(
    ({ frames, play }) => {
      window.__bench = { n: 0, sync: 0 };
      if (!play) return;
      let i = 0;
      window.__benchTimer = setInterval(() => {
        const t0 = performance.now();
        window.__JUCE__.backend.emitByBackend("orvellineMeters", frames[i++ % frames.length]);
        window.__bench.sync += performance.now() - t0;
        window.__bench.n += 1;
      }, 33);
    },
    { frames, play },
  );
  const before = await metrics();
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const after = await metrics();
  const wall = Date.now() - t0;
  const bench = await page.evaluate(() => {
    clearInterval(window.__benchTimer);
    return window.__bench;
  });
  const per = play ? bench.n : wall / 33;
  const d = (k) => (after[k] - before[k]) * 1000 / per;
  const result = {
    label,
    dpr,
    frames: play ? bench.n : 0,
    taskMs: d("TaskDuration"),
    scriptMs: d("ScriptDuration"),
    layoutMs: d("LayoutDuration"),
    styleMs: d("RecalcStyleDuration"),
    syncMs: play ? bench.sync / bench.n : 0,
  };
  await page.context().close();
  return result;
}

// Each figure is the median of three runs (the machine may be busy).
async function median(label, options) {
  const runs = [];
  for (let i = 0; i < 3; ++i) runs.push(await run(label, options));
  runs.sort((a, b) => a.taskMs - b.taskMs);
  return runs[1];
}

const results = [];
try {
  for (const dpr of [1, 2]) {
    results.push(await median("idle page (no frames)", { dpr, play: false, backend: true }));
    results.push(await median("meters frames, Wave + Phase", { dpr, play: true, backend: true }));
  }
  results.push(await median("preview (sample feeds)", { dpr: 1, play: false, backend: false }));
} catch (e) {
  await finish(e);
}
const f = (v) => v.toFixed(3).padStart(7);
console.log("per 33 ms frame, ms of main-thread work      dpr   task  script  layout   style  sync part");
for (const r of results) console.log(`${r.label.padEnd(44)} ${r.dpr}  ${f(r.taskMs)} ${f(r.scriptMs)} ${f(r.layoutMs)} ${f(r.styleMs)} ${f(r.syncMs)}`);
for (const dpr of [1, 2]) {
  const idle = results.find((r) => r.dpr === dpr && r.frames === 0 && r.label.startsWith("idle"));
  const busy = results.find((r) => r.dpr === dpr && r.frames > 0);
  console.log(`dpr ${dpr}: frame work ${busy.taskMs.toFixed(2)} ms, ${(busy.taskMs / Math.max(idle.taskMs, 1e-6)).toFixed(1)} x the idle page's ${idle.taskMs.toFixed(2)} ms`);
}
await finish();
