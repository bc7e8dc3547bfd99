// Page work per frame with the Depth card, the Stage pane and the alerts pill
// showing (grid layout, three peers, two ticked overlays), fed with meters
// events every 33 ms and spectrum events every 60 ms through a stand-in for
// the plug-in; beside it, in the same run, the same feed on the tabs layout's
// Key tab (no analyser, depth or stage views) and on the grid layout with the
// Stage pane off and nothing ticked. Also counts the clash grids
// computed per spectrum frame (the alerts and the Space pane share one).
// Run by hand:
//
//   node bench/page_depth_alerts_bench.mjs [built page folder] [chromium] [seconds]
//
// Main-thread time comes from the browser's own performance counters
// (TaskDuration, ScriptDuration); frames are counted with animation frames.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { juceStandIn, startBrowserTest } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.argv[2] ?? path.resolve(here, "../web/dist"));
const seconds = Number(process.argv[4] ?? 8);
const { open, finish } = await startBrowserTest(["", "", dist, process.argv[3] ?? "/usr/bin/chromium"]);

const SR = 48000;
const BLOCK = 8192;
const bins = BLOCK / 2 + 1;
const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const hz = (i) => (i * SR) / BLOCK;
const bandHz = (i) => 20 * Math.pow(2, (i + 0.5) / 12);
const base = (f) => -30 - 10 * Math.log10(Math.max(f, 20) / 20);
const bump = (f, c, h) => h * Math.exp(-Math.pow(Math.log2(f / c), 2) * 8);
const noise = () => 3 * Math.random();

function spectrumText(k) {
  const curve = (fn) => Array.from({ length: bins }, (_, i) => fn(hz(Math.max(i, 1))) + noise());
  const bands = (fn) => Array.from({ length: 121 }, (_, i) => fn(bandHz(i)) + noise());
  const peer = (id, name, colour, centre, lean) => {
    const b = bands((f) => base(f) - 6 + bump(f, centre, 18));
    return { id, name, colour, bands: b64(b), bandsL: b64(b.map((v) => v + lean)), bandsR: b64(b.map((v) => v - lean)) };
  };
  const snap = (name, tilt) => {
    const avg = curve((f) => base(f) + tilt * Math.log2(f / 1000));
    const b = bands((f) => base(f) + tilt * Math.log2(f / 1000));
    return { name, avg: b64(avg), bandsL: b64(b), bandsR: b64(b.map((v) => v - 1)) };
  };
  const avg = curve((f) => base(f) + bump(f, 120, 16) + bump(f, 2500 + 100 * k, 8));
  const ref = curve((f) => base(f) + bump(f, 70, 20));
  const space = (offset) => b64(curve((f) => base(f) + offset + bump(f, 300, 6)));
  const summary = (name) => ({ name, created: "", lufsI: -14, lufsS: -14, lra: 5, truePeak: 0.9, corr: 0.6, rms: 0.2, peak: 0.8, source: "sim" });
  return JSON.stringify({
    avg: b64(avg),
    bins,
    block: BLOCK,
    sampleRate: SR,
    peak: b64(avg.map((v) => v + 3)),
    ref: b64(ref),
    peers: { peers: [{ id: 2, name: "Kick", colour: "#ff9a3c" }, { id: 3, name: "Bass", colour: "#e05a9c" }, { id: 4, name: "Vocal", colour: "#4fd1c5" }] },
    snapshot: { list: [summary("Sim ref A"), summary("Sim ref B")], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "" },
    peerTraces: [peer(2, "Kick", "#ff9a3c", 60, 1), peer(3, "Bass", "#e05a9c", 110, -2), peer(4, "Vocal", "#4fd1c5", 1500, 0.5)],
    snapshotTraces: [snap("Sim ref A", -0.5), snap("Sim ref B", 0.5)],
    spaceBlock: BLOCK,
    spaceL: space(0),
    spaceR: space(-1),
    spaceRefL: space(-2),
    spaceRefR: space(-3),
  });
}
const metersText = JSON.stringify({
  rmsL: 0.3, rmsR: 0.28, peakL: 0.6, peakR: 0.55, corr: 0.7, refActive: true, refSource: "sidechain", refRms: 0.25, refPeak: 0.5,
  refLowSum: -0.5, refLowBandSum: [-0.5, -1, 0.8], refLowBandLevel: [-32, -24, -30], harshCrest: [6, 4], harshLevel: [-24, -31],
  maxTruePeak: 0.97, clips: 0, lufsM: -14, lufsS: -15, lufsI: -16, lra: 6, matchGain: 1,
  transport: { playing: true, bpm: 124, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 },
});
const spectra = Array.from({ length: 8 }, (_, k) => spectrumText(k));

const scenarioChoices = ["Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids", "Out of phase stereo", "Too hot", "Far back and dull", "Presence bump", "A minor arpeggio", "Harsh transients", "Quiet, not thin"];
const standIn = juceStandIn({
  answers: { orvellineGetPeers: { self: { id: 1, name: "Orvelline 1", colour: "#7c9bff" }, peers: [], refPeer: "" }, orvellineSimSnapshots: { names: ["Sim ref A", "Sim ref B"] } },
  combos: { simulate: { choices: scenarioChoices, index: 0 } },
});

async function measure(query, prepare) {
  const page = await open(query, standIn, { viewport: { width: 1500, height: 1000 } });
  await page.evaluate(
    ([meters, spectrumTexts]) => {
      let k = 0;
      const emit = (id, text) => window.__JUCE__.backend.emitByBackend(id, text);
      window.__feed = [setInterval(() => emit("orvellineMeters", meters), 33), setInterval(() => emit("orvellineSpectrum", spectrumTexts[k++ % spectrumTexts.length]), 60)];
      window.__spectra = () => k;
    },
    [metersText, spectra],
  );
  await prepare(page);
  await page.waitForTimeout(1500);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const counted = await page.evaluate(async (ms) => {
    const stats = window.orvellinePageStats;
    const grids0 = stats.clashGrids();
    const spectra0 = window.__spectra();
    let frames = 0;
    const end = performance.now() + ms;
    await new Promise((done) => {
      const tick = () => {
        ++frames;
        if (performance.now() < end) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    return { frames, grids: stats.clashGrids() - grids0, spectra: window.__spectra() - spectra0 };
  }, seconds * 1000);
  const after = await metrics();
  await page.context().close();
  const perFrame = (name) => ((after[name] - before[name]) * 1000) / counted.frames;
  return { ...counted, taskMs: perFrame("TaskDuration"), scriptMs: perFrame("ScriptDuration") };
}

try {
  const views = await measure("?layout=grid", async (page) => {
    await page.locator(".card--scope .toggle", { hasText: "Stage" }).click();
    await page.locator(".alerts-pill").click();
    await page.locator('.alerts__row[data-rule="envelope"] button').click();
    await page.locator(".alerts-pill").click();
    await page.waitForSelector(".depth__marker--main");
    await page.waitForSelector(".stage__canvas");
  });
  const gridAlone = await measure("?layout=grid", async () => {});
  const reference = await measure("?layout=tabs&tab=key", async () => {});
  const line = (name, r) =>
    `${name.padEnd(34)} ${r.taskMs.toFixed(3)} ms task, ${r.scriptMs.toFixed(3)} ms script per frame over ${r.frames} frames; ` +
    `${r.spectra} spectrum frames, ${r.grids} clash grids (${(r.grids / Math.max(1, r.spectra)).toFixed(2)} per spectrum frame)`;
  console.log(line("grid + depth + stage + alerts", views));
  console.log(line("grid, Stage off, nothing ticked", gridAlone));
  console.log(line("reference: tabs layout, Key tab", reference));
  console.log(`ratio (task time): views / grid ${(views.taskMs / gridAlone.taskMs).toFixed(2)}, views / Key tab ${(views.taskMs / reference.taskMs).toFixed(2)}`);
} catch (e) {
  console.error(e);
}
await finish();
