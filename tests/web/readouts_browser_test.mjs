// The Loudness, Phase and Depth cards in the built page, fed one known frame
// each through a stand-in for JUCE's integration object: the texts they show,
// worked out by hand from the frame's figures (the case tables of
// web/src/views/cardReadouts.test.tsx hold the edges). Screenshots of the three
// cards go to the screenshot folder.
//
// usage: node readouts_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });
const viewport = { width: 1180, height: 980 };

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const emit = (page, id, body) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(body)]);
const textsOf = (page, selector) => page.locator(selector).allTextContents();
const same = (got, want) => JSON.stringify(got) === JSON.stringify(want);

try {
  // Loudness against Spotify: -14.2 LUFS integrated, true peaks of 0.5 and
  // 0.8 (-6.0 and -1.9 dB), at most 0.85 (-1.4 dB), RMS 0.1 and 0.05.
  {
    const page = await open("?tab=loudness", juceStandIn({}), { viewport });
    await page.getByRole("button", { name: "Loudness target" }).click();
    await page.getByRole("option", { name: /Spotify/ }).click();
    const frame = { lufsM: -14.24, maxM: -9.96, lufsS: -14.96, maxS: -12.07, lufsI: -14.2, lra: 6.24, truePeakL: 0.5, truePeakR: 0.8, maxTruePeak: 0.85, rmsL: 0.1, rmsR: 0.05, clips: 1234567 };
    for (let i = 0; i < 3; ++i) await emit(page, "orvellineMeters", frame);
    await page.waitForFunction(() => document.querySelector('[data-stat="Integrated"] .stat__value')?.textContent === "-14.2");
    const want = {
      Momentary: ["-14.2", "LUFS · max -10.0"],
      "Short-term": ["-15.0", "LUFS · max -12.1"],
      Integrated: ["-14.2", "LUFS · -0.2 vs target"],
      Range: ["6.2", "LU (LRA)"],
      "PLR / PSR": ["12.8 / 13.0", "dB · peak over loudness"],
      "True peak": ["-6.0 / -1.9", "dBTP · max -1.4 · 1.4 dB headroom"],
      Clips: ["1,234,567", "samples ≥ 0 dBFS"],
      "RMS L / R": ["-20.0 / -26.0", "dBFS"],
    };
    for (const [label, [value, unit]] of Object.entries(want)) {
      const tile = page.locator(`[data-stat="${label}"]`);
      const got = [await tile.locator(".stat__value").textContent(), await tile.locator(".stat__unit").textContent()];
      check(same(got, [value, unit]), `the ${label} tile reads ${value} with ${unit} (${got})`);
    }
    // the figures are drawn on the tiles' canvases: ink in each, more in the
    // longer text of True peak than in Range's
    const inked = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll(".stat")].map((t) => {
          const c = t.querySelector(".stat__figure");
          const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          let n = 0;
          for (let i = 3; i < px.length; i += 4) if (px[i] > 0) ++n;
          return [t.dataset.stat, n];
        }),
      ),
    );
    check(Object.values(inked).every((n) => n > 0) && inked["True peak"] > inked.Range, `each tile's figure is drawn (${JSON.stringify(inked)})`);
    const strip = [await page.locator(".target__spec").textContent(), await page.locator(".target__status").textContent()];
    check(same(strip, ["-14 LUFS · -1 dBTP", "on target"]), `the target strip (${strip})`);
    await page.locator(".card--loudness").screenshot({ path: path.join(shots, "readouts-loudness.png") });
    await page.context().close();
  }

  // Phase with a peer reference and Level match on: L/R at -0.004, Main
  // against Drums at 0.87, a match gain of 0.5 (-6.0 dB).
  {
    const page = await open("?tab=phase", juceStandIn({ toggles: { levelmatch: true } }), { viewport });
    const frame = { corr: -0.004, refCorr: 0.87, refActive: true, refSource: "peer", refPeer: "Drums", matchGain: 0.5, rmsL: 0.1, rmsR: 0.1, peakL: 0.3, peakR: 0.3, refRms: 0.1, refPeak: 0.3 };
    for (let i = 0; i < 3; ++i) await emit(page, "orvellineMeters", frame);
    await page.waitForFunction(() => document.querySelectorAll(".corr__value")[1]?.textContent === "+0.87");
    const got = [await textsOf(page, ".corr__label"), await textsOf(page, ".corr__value"), await textsOf(page, ".corr__verdict")];
    // the third is the low-end panel's, there while a reference is active
    check(same(got, [["L ↔ R", "Main ↔ Drums", "Low end ↔ Ref (<150 Hz)"], ["+0.00", "+0.87", "+0.00"], ["Wide / decorrelated", "In phase", "Wide / decorrelated"]]),
      `the correlation meters (${JSON.stringify(got)})`);
    // A correlation that moves less than a bar step but changes its text shows the new text.
    await emit(page, "orvellineMeters", { ...frame, refCorr: 0.8749 });
    await emit(page, "orvellineMeters", { ...frame, refCorr: 0.8751 });
    // (the figure is drawn on a canvas; its text follows at a low rate)
    const moved = await page.waitForFunction(() => document.querySelectorAll(".corr__value")[1]?.textContent === "+0.88", null, { timeout: 3000 }).then(() => true, () => false);
    check(moved, "0.8751 after 0.8749 reads +0.88");
    await page.waitForFunction(() => document.querySelector(".match")?.textContent === "-6.0 dB to match reference");
    check(true, "the level match reads -6.0 dB to match reference");
    await emit(page, "orvellineMeters", { ...frame, refActive: false, refSource: "none", refPeer: "" });
    await page.waitForFunction(() => document.querySelectorAll(".corr__value")[1]?.textContent === "--");
    const off = [await textsOf(page, ".corr__label"), await textsOf(page, ".corr__verdict"), await page.locator(".match").textContent()];
    check(same(off, [["L ↔ R", "Main ↔ Ref"], ["Wide / decorrelated", "pick a track to compare, or connect a sidechain"], "waiting for a reference"]),
      `without a reference the second meter rests (${JSON.stringify(off)})`);
    await page.locator(".card--phase").screenshot({ path: path.join(shots, "readouts-phase.png") });
    await page.context().close();
  }

  // Depth: Main has 1500 Hz at -20 dB and 7500 Hz at -30 dB (the left side
  // 6 dB over the right at 1500 Hz), peak 0.5 over RMS 0.1; the sidechain
  // reference 375 and 3000 Hz at -20 dB, peak 0.4 over RMS 0.2. 2048-point
  // bins of 23.4375 Hz at 48 kHz, everything else far below.
  {
    const page = await open("?tab=depth", juceStandIn({}), { viewport });
    const bins = 1025;
    const spectrum = (levels) => Array.from({ length: bins }, (_, i) => levels[i] ?? -200);
    const avg = spectrum({ 64: -20, 320: -30 });
    const ref = spectrum({ 16: -20, 128: -20 });
    const event = { avg: b64(avg), ref: b64(ref), bins, block: 2048, sampleRate: 48000, spaceBlock: 2048, spaceL: b64(avg), spaceR: b64(spectrum({ 64: -26.0206, 320: -30 })), spaceRefL: b64(ref), spaceRefR: b64(ref) };
    const frame = { peakL: 0.5, peakR: 0.3, rmsL: 0.05, rmsR: 0.1, refActive: true, refSource: "sidechain", refPeak: 0.4, refRms: 0.2 };
    for (let i = 0; i < 3; ++i) {
      await emit(page, "orvellineMeters", frame);
      await emit(page, "orvellineSpectrum", event);
      await page.waitForTimeout(80);
    }
    await page.waitForSelector(".depth__marker--ref");
    const got = [await textsOf(page, ".depth__marker"), await textsOf(page, ".cue__value")];
    check(same(got, [["Main · Front", "Ref · Mid"], ["2.0 kHz · ref 1.7 kHz", "14.0 dB crest · ref 6.0 dB crest", "23% · ref 0%", "-10 dB >6k · ref -120 dB >6k"]]),
      `the depth strip and cues (${JSON.stringify(got)})`);
    check((await page.locator(".compete__note").textContent()) === "· main vs reference, most shared energy first", "the competing zones' heading with a reference");
    await page.locator(".card--depth").screenshot({ path: path.join(shots, "readouts-depth.png") });
    await page.context().close();
  }
  await finish();
} catch (e) {
  await finish(e);
}
