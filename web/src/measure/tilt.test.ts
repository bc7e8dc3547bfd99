import { describe, expect, it } from "vitest";
import { defaultMeters } from "../backend/records";
import { spectrumFrame } from "../backend/testFrames";
import { competingZones } from "./depth";
import { mainDepth, referenceDepth } from "./stage";
import { measuredSpectrum, untiltBands, untiltBins } from "./tilt";
import { semitoneBandCentre } from "./zones";

// The analyser's display tilt as its own description gives it (the oracle):
// bin k >= 1 gains tilt x log2(max(k x rate / block, 1) / 1000), bin 0 none.
const tilted = (values: Float32Array, rate: number, block: number, tilt: number) =>
  values.map((v, k) => (k === 0 ? v : v + tilt * Math.log2(Math.max((k * rate) / block, 1) / 1000)));

const rate = 48000;
const block = 4096;
const bins = block / 2 + 1;
// Main loud in the lows with some air; the reference brighter, so that the
// zones they share are ordered differently once the highs are tilted up.
const shape = (peakHz: number, airDb: number) =>
  Float32Array.from({ length: bins }, (_, k) => {
    const f = (k * rate) / block;
    return -30 - 12 * Math.abs(Math.log2(Math.max(f, 20) / peakHz)) + (f > 6000 ? airDb : 0);
  });
const main = shape(120, 6);
const ref = shape(2500, 0);
const frameAt = (tilt: number) =>
  spectrumFrame(bins, block, {
    sampleRate: rate,
    avg: tilted(main, rate, block, tilt),
    ref: tilted(ref, rate, block, tilt),
    spaceL: main,
    spaceR: main,
  });
const meters = { ...defaultMeters(), rmsL: 0.1, rmsR: 0.1, peakL: 0.5, peakR: 0.5, refActive: true, refRms: 0.1, refPeak: 0.4, refSource: "sidechain" as const };

describe("the display tilt taken off", () => {
  it.each([0, 3, 4.5, 6])("bins and bands at %d dB per octave come back as they were", (tilt) => {
    const back = untiltBins(tilted(main, rate, block, tilt), rate, block, tilt);
    expect(Math.max(...back.map((v, k) => Math.abs(v - main[k])))).toBeLessThan(1e-3);
    const bands = Float32Array.from({ length: 121 }, (_, i) => -40 + (i % 7));
    const bandsTilted = bands.map((v, i) => v + tilt * Math.log2(semitoneBandCentre(i) / 1000));
    expect(Math.max(...untiltBands(bandsTilted, tilt).map((v, i) => Math.abs(v - bands[i])))).toBeLessThan(1e-3);
  });

  // What the Slope setting must not move: the depth cues (Brightness among
  // them) and the order and figures of the competing zones.
  it.each([3, 4.5, 6])("Slope %d reads the depth and the zones as Slope 0 does", (tilt) => {
    const flat = frameAt(0);
    const measured = measuredSpectrum(frameAt(tilt), tilt);
    const cues = (f: typeof flat) => [mainDepth(meters, f), referenceDepth(meters, f)].map((r) => r?.cues.map((c) => c.value));
    expect(cues(measured)).toEqual(cues(flat));
    const zones = (f: typeof flat) => competingZones(f.avg, f.ref, rate, block).map((z) => [z.zone, z.sharedDb.toFixed(1)]);
    expect(zones(measured)).toEqual(zones(flat));
    // ...which the tilted frame itself does not.
    expect(zones(frameAt(tilt))).not.toEqual(zones(flat));
  });

  it("keeps one measured copy per frame and tilt, and none for no tilt", () => {
    const f = frameAt(3);
    expect(measuredSpectrum(f, 3)).toBe(measuredSpectrum(f, 3));
    expect(measuredSpectrum(f, 0)).toBe(f);
  });
});
