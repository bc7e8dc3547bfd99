// The Spectrum and Space panes of the built page, fed with spectrum events
// through a stand-in for the plug-in's integration object: where a one-bin
// spike and a left-only tone land, the HOLD mark, wheel zoom without
// scrolling the card, double-click reset, the shared hover, Before, the
// analyser requests every setting sends, and frames whose sample rate or
// block is no usable number. Saves screenshots of both panes.
//
// usage: node spectrum_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { juceStandIn, startBrowserTest } from "./harness.mjs";

const { open: openPage, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });

// ---------------------------------------------------------------------------
// Frames

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const fill = (n, v) => new Array(n).fill(v);
const bandCentre = (i) => 20 * Math.pow(2, (i + 0.5) / 12);

// A spectrum event as the plug-in sends it; arrays are plain numbers.
function spectrumEvent({ rate = 48000, block = 8192, avg, peak, ref, peers = [], peerTraces, snapshotTraces, space } = {}) {
  const bins = block > 0 ? block / 2 + 1 : 4097;
  const e = { bins, block, sampleRate: rate, avg: b64(avg ?? fill(bins, -100)) };
  if (peak) e.peak = b64(peak);
  e.ref = ref ? b64(ref) : "";
  e.snapshot = { list: [], active: "", wanted: "" };
  e.chroma = fill(12, 0);
  e.peers = { peers, refPeer: "" };
  if (peerTraces) e.peerTraces = peerTraces.map((t) => ({ ...t, bands: b64(t.bands), bandsL: t.bandsL && b64(t.bandsL), bandsR: t.bandsR && b64(t.bandsR) }));
  if (snapshotTraces) e.snapshotTraces = snapshotTraces.map((t) => ({ name: t.name, avg: b64(t.avg), bandsL: t.bandsL && b64(t.bandsL), bandsR: t.bandsR && b64(t.bandsR) }));
  if (space) {
    e.spaceBlock = 8192;
    e.spaceL = b64(space.L);
    e.spaceR = b64(space.R);
    if (space.refL) {
      e.spaceRefL = b64(space.refL);
      e.spaceRefR = b64(space.refR);
    }
  }
  e.key = { capturing: false, progress: 0, valid: false };
  return e;
}

const spikeBin = 171; // 1001.95 Hz at 48 kHz and 8192 points
const spikeHz = (spikeBin * 48000) / 8192;
const spiked = (bin, n = 4097, floor = -100, top = -10) => {
  const a = fill(n, floor);
  a[bin] = top;
  return a;
};

// A mix for the screenshots: Main, a reference, three other instances with
// their stereo bands, two overlaid snapshots and stereo space spectra.
function showcase() {
  const bins = 4097;
  const hz = (k) => Math.max(1, (k * 48000) / 8192);
  const bump = (f, c, db, w = 0.35) => db * Math.exp(-Math.pow(Math.log2(f / c) / w, 2));
  const base = (f) => -30 - 10 * Math.log10(Math.max(f, 20) / 20);
  const curve = (shape) => Array.from({ length: bins }, (_, k) => shape(hz(k)));
  const bands = (shape) => Array.from({ length: 121 }, (_, i) => shape(bandCentre(i)));
  const wobble = (k) => 2.5 * Math.sin(k * 1.7) * Math.sin(k * 0.13);
  const avg = curve((f) => base(f) + bump(f, 90, 16) + bump(f, 2500, 9)).map((v, k) => v + wobble(k));
  const trace = (name, id, colour, centre, pan) => {
    const b = bands((f) => base(f) - 6 + bump(f, centre, 20));
    return { id, name, colour, bands: b, bandsL: b.map((v) => v + 3 * pan), bandsR: b.map((v) => v - 3 * pan) };
  };
  const snap = (name, tilt) => {
    const a = curve((f) => base(f) + 3 + tilt * Math.log2(f / 1000));
    return { name, avg: a, bandsL: bands((f) => base(f) + tilt * Math.log2(f / 1000)), bandsR: bands((f) => base(f) - 1 + tilt * Math.log2(f / 1000)) };
  };
  const side = (panAt) => ({
    L: curve((f) => base(f) + bump(f, 90, 14) + bump(f, 2500, 8) + 4 * panAt(f)).map((v, k) => v + wobble(k)),
    R: curve((f) => base(f) + bump(f, 90, 14) + bump(f, 2500, 8) - 4 * panAt(f)).map((v, k) => v + wobble(k + 3)),
  });
  const main = side((f) => Math.sin(Math.log2(f / 40)));
  const ref = side((f) => 0.5 * Math.cos(Math.log2(f / 40)));
  return spectrumEvent({
    avg,
    peak: avg.map((v) => v + 4),
    ref: curve((f) => base(f) + bump(f, 60, 18)),
    peers: [
      { id: 2, name: "Kick", colour: "#FF9A3C" },
      { id: 3, name: "Vocal", colour: "#4FD1C5" },
      { id: 4, name: "Guitar", colour: "#D247BF" },
    ],
    peerTraces: [trace("Kick", 2, "#FF9A3C", 70, 0), trace("Vocal", 3, "#4FD1C5", 1500, 0.1), trace("Guitar", 4, "#D247BF", 600, -1)],
    snapshotTraces: [snap("Ref mix A", -0.6), snap("Ref mix B", 0.4)],
    space: { L: main.L, R: main.R, refL: ref.L, refR: ref.R },
  });
}

// ---------------------------------------------------------------------------
// Page helpers

async function open(viewport = { width: 1180, height: 980 }, answers = {}, relays = {}) {
  const standIn = juceStandIn({ answers: { orvellineGetInfo: { name: "Orvelline", version: "0.17.0" }, ...answers }, ...relays });
  const page = await openPage("?tab=analyser", standIn, { viewport, deviceScaleFactor: 1 });
  await page.waitForSelector(".spec__canvas");
  await page.waitForSelector(".space__canvas");
  return page;
}

const emit = async (page, event) => {
  await page.evaluate((e) => window.__JUCE__.backend.emitByBackend("orvellineSpectrum", JSON.stringify(e)), event);
  await page.waitForTimeout(120);
};
const toggle = (page, scope, name) => page.locator(scope).getByRole("button", { name, exact: true });
const radio = (page, group, name) => page.getByRole("radiogroup", { name: group, exact: true }).getByRole("radio", { name, exact: true });

// Keeps the canvas's pixels to compare the next drawing with.
const keep = (page, selector) =>
  page.evaluate((s) => {
    const c = document.querySelector(s);
    window.__kept = c.getContext("2d").getImageData(0, 0, c.width, c.height).data.slice();
  }, selector);

// The pixels that changed since keep(): count, bounds, and the mean x of the
// topmost changed row.
const changed = (page, selector) =>
  page.evaluate((s) => {
    const c = document.querySelector(s);
    const now = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const before = window.__kept;
    let count = 0;
    let minX = Infinity;
    let maxX = -Infinity;
    let minY = Infinity;
    let maxY = -Infinity;
    const xsAt = new Map();
    for (let i = 0; i < now.length; i += 4) {
      if (now[i] === before[i] && now[i + 1] === before[i + 1] && now[i + 2] === before[i + 2]) continue;
      const p = i / 4;
      const x = p % c.width;
      const y = Math.floor(p / c.width);
      ++count;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
      if (!xsAt.has(y)) xsAt.set(y, []);
      xsAt.get(y).push(x);
    }
    const top = xsAt.get(minY) ?? [];
    return { count, minX, maxX, minY, maxY, width: c.width, height: c.height, topX: top.reduce((a, b) => a + b, 0) / Math.max(1, top.length) };
  }, selector);

const dataOf = (page, selector, name) => page.locator(selector).getAttribute(`data-${name}`);

// Every element that can scroll, with its position, from the canvas up.
const scrollPositions = (page, selector) =>
  page.evaluate((s) => {
    const out = [];
    for (let e = document.querySelector(s); e !== null; e = e.parentElement) out.push(e.scrollTop);
    out.push(document.scrollingElement.scrollTop);
    return out;
  }, selector);

try {
  // A one-bin spike lands in its column on Log, Lin and ST.
  {
    const page = await open();
    await toggle(page, ".pane--spectrum", "Auto").click();
    await toggle(page, ".pane--spectrum", "Zones").click();
    await toggle(page, ".pane--spectrum", "Settings").click();
    const fraction = {
      Log: Math.log(spikeHz / 20) / Math.log(1000),
      Lin: spikeHz / 20000,
      ST: Math.log(spikeHz / 20) / Math.log(1000),
    };
    for (const scale of ["Log", "Lin", "ST"]) {
      await radio(page, "Scale", scale).click();
      await emit(page, spectrumEvent());
      await keep(page, ".spec__canvas");
      await emit(page, spectrumEvent({ avg: spiked(spikeBin) }));
      const d = await changed(page, ".spec__canvas");
      const expected = 34 + fraction[scale] * (d.width - 42);
      check(d.count > 0 && Math.abs(d.topX - expected) <= 2, `${scale}: the 1 kHz spike peaks at x ${d.topX.toFixed(1)} (expected ${expected.toFixed(1)})`);
    }
    const st = await dataOf(page, ".spec__canvas", "grid");
    check(st === "C1 C2 C3 C4 C5 C6 C7 C8 C9 C10", `ST labels the C notes (${st})`);

    // HOLD: only the top right corner changes.
    await keep(page, ".spec__canvas");
    await page.getByRole("button", { name: "Hold", exact: true }).click();
    await page.waitForTimeout(100);
    const hold = await changed(page, ".spec__canvas");
    check(hold.count > 0 && hold.minX > hold.width - 60 && hold.maxY < 30, `Hold marks the top right of the spectrum (${JSON.stringify(hold)})`);
    await page.getByRole("button", { name: "Held", exact: true }).click();

    // Frames whose sample rate or block is no usable number still draw the
    // grid, and the page goes on answering.
    for (const bad of [{ rate: 0 }, { block: 0 }, { rate: -48000 }]) {
      await emit(page, spectrumEvent({ avg: spiked(spikeBin) }));
      await keep(page, ".spec__canvas");
      await emit(page, spectrumEvent({ avg: spiked(spikeBin), ...bad }));
      const alive = await page.evaluate(() => 1 + 1);
      const gone = await changed(page, ".spec__canvas");
      const colours = await page.evaluate(() => {
        const c = document.querySelector(".spec__canvas");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return seen.size;
      });
      check(alive === 2 && gone.count > 0 && colours > 3, `a frame with ${JSON.stringify(bad)} draws the grid without curves and returns (${colours} colours)`);
    }
    await page.context().close();
  }

  // A left-only 1 kHz tone puts its dots at the left edge at the 1 kHz height.
  {
    const page = await open();
    await toggle(page, ".pane--space", "Guide").click();
    await toggle(page, ".pane--space", "Crowd").click();
    const silent = fill(4097, -140);
    await emit(page, spectrumEvent({ space: { L: silent, R: silent } }));
    await keep(page, ".space__canvas");
    await emit(page, spectrumEvent({ space: { L: spiked(spikeBin, 4097, -140, -10), R: silent } }));
    const d = await changed(page, ".space__canvas");
    const bottom = d.height - 18;
    const y = bottom - (Math.log(spikeHz / 30) / Math.log(20000 / 30)) * (bottom - 10);
    check(d.count > 0 && d.minX >= 34 && d.maxX <= 37, `the dots sit at the left edge (x ${d.minX}-${d.maxX})`);
    check(Math.abs((d.minY + d.maxY) / 2 - y) <= 2, `at the 1 kHz height (y ${d.minY}-${d.maxY}, expected ${y.toFixed(1)})`);
    await page.context().close();
  }

  // Wheel zoom changes the grid without scrolling the card; double-click resets.
  // At the smallest window with the settings row open the card scrolls.
  {
    const page = await open({ width: 900, height: 700 });
    await toggle(page, ".pane--spectrum", "Settings").click();
    await emit(page, showcase());
    const card = ".card--scope";
    const room = () => page.evaluate((c) => { const e = document.querySelector(c); return { top: e.scrollTop, max: e.scrollHeight - e.clientHeight }; }, card);
    check((await room()).max > 0, "the analyser card can scroll at 900x700");
    for (const [selector, pane, limits] of [
      [".spec__canvas", "Spectrum", [20, 20000]],
      [".space__canvas", "Space", [30, 20000]],
    ]) {
      const full = await dataOf(page, selector, "grid");
      const labels = full.split(" ");
      // (the space view keeps lines 18 px apart, so its top line may fall out)
      check(labels[0] === String(limits[0]) && (pane === "Space" || labels.at(-1) === "20k"), `${pane}: the grid shows ${limits[0]}-20000 Hz (${full})`);
      await page.locator(selector).evaluate((e) => e.scrollIntoView({ block: "center" }));
      await page.waitForTimeout(100);
      const box = await page.locator(selector).boundingBox();
      const at = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.move(...at);
      const here = await room();
      let meaningful = false;
      for (const [delta, what] of [[-120, "zooms in"], [-120, "zooms in further"], [120, "zooms out"]]) {
        const before = await dataOf(page, selector, "grid");
        const scroll = await scrollPositions(page, selector);
        await page.mouse.wheel(0, delta);
        await page.waitForTimeout(150);
        const after = await dataOf(page, selector, "grid");
        check(after !== before, `${pane}: the wheel ${what} (${before} -> ${after})`);
        check(JSON.stringify(scroll) === JSON.stringify(await scrollPositions(page, selector)), `${pane}: and nothing scrolls`);
        meaningful ||= delta < 0 ? here.top > 0 : here.top < here.max;
      }
      check(meaningful, `${pane}: the card had room to scroll the wheel's way (${JSON.stringify(here)})`);
      await page.mouse.dblclick(...at);
      await page.waitForTimeout(100);
      check((await dataOf(page, selector, "grid")) === full, `${pane}: double-click resets the range`);
    }
    // A control: the wheel over a tool bar does scroll the card.
    await page.locator(".pane--space").evaluate((e) => e.scrollIntoView({ block: "center" }));
    const bar = await page.locator('.pane--space [role="toolbar"]').boundingBox();
    const start = await room();
    await page.mouse.move(bar.x + 5, bar.y + 5);
    await page.mouse.wheel(0, start.top > 0 ? -120 : 120);
    await page.waitForTimeout(200);
    check((await room()).top !== start.top, "the wheel over a tool bar scrolls the card (so the checks above can fail)");
    // The presets: Lows draws 30-500 Hz and is chosen; a zoom leaves no preset chosen.
    await radio(page, "Space", "Lows").click();
    await page.waitForTimeout(100);
    const lows = (await dataOf(page, ".space__canvas", "grid")).split(" ");
    check(lows[0] === "30" && lows.at(-1) === "500", `Lows shows 30-500 Hz (${lows.join(" ")})`);
    check((await radio(page, "Space", "Lows").getAttribute("aria-checked")) === "true", "and is the chosen preset");
    const sbox = await page.locator(".space__canvas").boundingBox();
    await page.mouse.move(sbox.x + sbox.width / 2, sbox.y + sbox.height / 2);
    await page.mouse.wheel(0, -120);
    await page.waitForTimeout(150);
    check((await page.locator('[role="radiogroup"][aria-label="Space"] [aria-checked="true"]').count()) === 0, "after a zoom no preset is chosen");
    await page.context().close();
  }

  // Hover, Before and the legend.
  {
    const page = await open();
    // this track plays (a silent one gets no verdict against the references)
    const level = (rms) => page.evaluate((r) => window.__JUCE__.backend.emitByBackend("orvellineMeters", JSON.stringify({ rmsL: r, rmsR: r })), rms);
    await level(0.1);
    await emit(page, showcase());
    const box = await page.locator(".spec__canvas").boundingBox();
    // the hover moving about and leaving puts back the plot exactly as it was
    for (const selector of [".spec__canvas", ".space__canvas"]) {
      await page.waitForTimeout(100);
      await keep(page, selector);
      for (const [fx, y] of [[0.3, 40], [0.32, 45], [0.9, 120], [0.05, 30]]) {
        await page.mouse.move(box.x + 34 + fx * (box.width - 42), box.y + y);
        await page.waitForTimeout(60);
      }
      await page.mouse.move(box.x + 2, box.y + 2);
      await page.waitForTimeout(100);
      const left = await changed(page, selector);
      check(left.count === 0, `${selector}: after the hover leaves no pixel differs (${left.count})`);
    }
    await page.mouse.move(box.x + 34 + 0.5 * (box.width - 42), box.y + 60);
    await page.waitForTimeout(100);
    const spec = await dataOf(page, ".spec__canvas", "hover");
    const space = await dataOf(page, ".space__canvas", "hover");
    // half way across 20-20000 Hz lies 632 Hz (within a pixel)
    const hz = Number(/^(\d+) Hz · Mid · -\d+ dB$/.exec(spec)?.[1]);
    check(Math.abs(hz - 632) < 12, `the hover label names frequency, zone and level (${spec})`);
    check(space === `${hz} Hz · Mid`, `the space view shares the hover frequency (${space})`);
    await page.mouse.move(box.x + 2, box.y + 2);
    await page.waitForTimeout(100);
    check((await dataOf(page, ".spec__canvas", "hover")) === "" && (await dataOf(page, ".space__canvas", "hover")) === "", "leaving the plot clears both");

    const before = toggle(page, ".pane--spectrum", "Before");
    check((await before.getAttribute("title")).startsWith("Freeze Main as it is now"), "Before explains itself");
    await keep(page, ".spec__canvas");
    await before.click();
    await page.waitForTimeout(100);
    const after = toggle(page, ".pane--spectrum", "Before ✕");
    check((await after.count()) === 1 && (await after.getAttribute("class")) === "toggle toggle--on", "Before on reads Before ✕");
    check((await after.getAttribute("title")) === "Clear the Before trace", "and offers to clear it");
    const ghost = await changed(page, ".spec__canvas");
    check(ghost.count > 0, "the Before trace is drawn");
    // (The header's alerts write their own lines.)
    const traces = await page.evaluate(() =>
      window.__invoked.filter((c) => c.name === "orvellineDebug").map((c) => c.params[0].line).filter((l) => !l.startsWith("alerts:")),
    );
    check(JSON.stringify(traces) === JSON.stringify(["before captured"]), `the trace says so (${traces})`);
    await after.click();
    check((await before.count()) === 1, "a second click clears it");

    const legend = await page.locator(".pane--spectrum .plotkey").textContent();
    check(legend === "MainRefOverlap · 5KickVocalGuitarEnvelope · 2 refs8192 · 5.9 Hz/bin", `the spectrum legend (${legend})`);
    const verdicts = await page.locator(".pane--spectrum .plotkey__verdict").allTextContents();
    check(verdicts.length === 1 && verdicts[0].startsWith("vs refs: "), `the envelope's verdict (${verdicts})`);
    await level(0);
    await emit(page, showcase());
    const quiet = await page.locator(".pane--spectrum .plotkey__verdict").allTextContents();
    check(quiet.length === 0, `a silent track gets no verdict against the references (${quiet})`);
    await level(0.1);
    await emit(page, showcase());
    const fights = await page.locator(".pane--space .plotkey__verdict").allTextContents();
    check(fights.some((t) => t.startsWith("fight: ")) && fights.some((t) => t.startsWith("free: ")), `the space verdicts (${fights.join(" | ")})`);

    await page.locator(".pane--spectrum").screenshot({ path: path.join(shots, "spectrum-pane.png") });
    await page.locator(".pane--space").screenshot({ path: path.join(shots, "space-pane.png") });
    await page.screenshot({ path: path.join(shots, "analyser-1180x980.png") });
    await page.setViewportSize({ width: 900, height: 700 });
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(shots, "analyser-900x700.png"), fullPage: true });

    // Another block: its frames and legend follow.
    const small = spectrumEvent({ block: 4096, avg: spiked(85, 2049) });
    await emit(page, small);
    const info = await page.locator(".pane--spectrum .plotkey__info").textContent();
    check(info === "4096 · 11.7 Hz/bin", `the legend follows the block (${info})`);
    await page.context().close();
  }

  // The swept band: while the band filter is on, its octave around the band's
  // frequency is shaded (q = sqrt(2): one octave, 707-1414 Hz).
  {
    const band = (index) => ({
      combos: { "band.mode": { choices: ["Off", "Solo", "Boost", "Cut", "Notch"], index } },
      sliders: {
        "band.freq": { properties: { start: 20, end: 20000, skew: 1, name: "Band frequency", label: "Hz", numSteps: 0, interval: 0, parameterIndex: 3 }, value: 1000 },
        "band.q": { properties: { start: 0.3, end: 20, skew: 1, name: "Band Q", label: "", numSteps: 0, interval: 0, parameterIndex: 4 }, value: Math.SQRT2 },
      },
    });
    const red = async (page, hz) => {
      await emit(page, spectrumEvent());
      await page.waitForTimeout(300);
      return page.evaluate((f) => {
        const c = document.querySelector(".spec__canvas");
        const x = Math.round(34 + (Math.log(f / 20) / Math.log(1000)) * (c.width - 42));
        return c.getContext("2d").getImageData(x, 60, 1, 1).data[0];
      }, hz);
    };
    const on = await open(undefined, {}, band(2));
    const off = await open(undefined, {}, band(0));
    const inside = [await red(on, 1200), await red(off, 1200)];
    const outside = [await red(on, 2000), await red(off, 2000)];
    check(inside[0] > inside[1] + 4, `the swept band shades 1.2 kHz (red ${inside[0]} with the band, ${inside[1]} without)`);
    check(Math.abs(outside[0] - outside[1]) <= 1, `and not 2 kHz (red ${outside[0]} and ${outside[1]})`);
    await on.context().close();
    await off.context().close();
  }

  // On the mix bus no fights are judged: the others are its stems.
  {
    const self = { id: 1, name: "Master", colour: "#7C9BFF" };
    const page = await open(undefined, { orvellineGetPeers: { self, peers: [], refPeer: "" } });
    await page.waitForFunction(() => (document.querySelector(".name-input")?.value ?? "") !== "");
    await emit(page, showcase());
    await page.waitForTimeout(300);
    const lines = await page.locator(".pane--space .plotkey__verdict").allTextContents();
    check(
      !lines.some((t) => t.startsWith("fight: ")) && lines.includes("mix bus: the others are stems of this mix, so no fights are judged here"),
      `a bus instance names no fights (${lines.join(" | ")})`,
    );
    await page.context().close();
  }

  // Every setting sends its analyser request; hiding a peer sends the shown names.
  {
    const page = await open();
    await emit(page, showcase());
    const requests = () =>
      page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineSetAnalyser").map((c) => JSON.stringify(c.params[0])));
    const last = async (kind) => JSON.parse((await requests()).filter((r) => r.includes(kind)).at(-1));
    let settings = { block: 8192, channel: 2, refreshMs: 60, avg: 1, maxMode: 0, slope: 0, smoothing: 0, showRef: true, space: true, showPeers: true, reset: true };
    let peers = { showPeers: true, crowd: true, peerFilter: null, overlaySnapshots: [] };
    const first = await requests();
    check(first[0] === JSON.stringify(settings), `the settings go out at start (${first[0]})`);
    check(first[1] === JSON.stringify({ ...peers }), `and the peer request (${first[1]})`);
    await toggle(page, ".pane--spectrum", "Settings").click();
    const steps = [
      ["Block 4096", () => radio(page, "Block", "4096").click(), { block: 4096 }],
      ["Ch L", () => radio(page, "Channel", "L").click(), { channel: 0 }],
      ["Refresh 120ms", () => radio(page, "Refresh", "120ms").click(), { refreshMs: 120 }],
      ["Avg 4", () => radio(page, "Averaging", "4").click(), { avg: 4 }],
      ["Peak Max ∞", () => radio(page, "Peak", "Max ∞").click(), { maxMode: 2 }],
      ["Slope 4.5", () => radio(page, "Slope", "4.5").click(), { slope: 4.5 }],
      ["Smooth 1/6", () => radio(page, "Smoothing", "1/6").click(), { smoothing: 1 / 6 }],
      ["Ref off", () => toggle(page, ".pane--spectrum", "Ref").click(), { showRef: false }],
      ["Space display off", () => toggle(page, '[aria-label="Analyser"]', "Space").click(), { space: false }],
      ["Space display on", () => toggle(page, '[aria-label="Analyser"]', "Space").click(), { space: true }],
      ["Others off", () => toggle(page, ".pane--spectrum", "Others").click(), { showPeers: false }, { showPeers: false }],
      ["Others on", () => toggle(page, ".pane--spectrum", "Others").click(), { showPeers: true }, { showPeers: true }],
      ["Crowd off", () => toggle(page, ".pane--space", "Crowd").click(), null, { crowd: false }],
      ["Kick hidden", () => page.locator(".peerchip", { hasText: "Kick" }).click(), null, { peerFilter: ["Vocal", "Guitar"] }],
      ["All shown", () => page.locator(".peerchip", { hasText: "All" }).click(), null, { peerFilter: null }],
    ];
    for (const [what, act, settingsPatch, peersPatch] of steps) {
      await act();
      await page.waitForTimeout(80);
      if (settingsPatch) {
        settings = { ...settings, ...settingsPatch };
        const got = await last("reset");
        check(JSON.stringify(got) === JSON.stringify(settings), `${what} sends ${JSON.stringify(settingsPatch)} (${JSON.stringify(got)})`);
      }
      if (peersPatch) {
        peers = { ...peers, ...peersPatch };
        const got = await last("crowd");
        check(JSON.stringify(got) === JSON.stringify(peers), `${what} sends ${JSON.stringify(peersPatch)} (${JSON.stringify(got)})`);
      }
    }
    const hidden = page.locator(".peerchip", { hasText: "Kick" });
    await hidden.click();
    check((await hidden.getAttribute("title")) === "Show Kick" && (await hidden.getAttribute("class")).includes("peerchip--off"), "a hidden peer's chip offers to show it");
    await page.context().close();
  }
  await finish();
} catch (e) {
  await finish(e);
}
