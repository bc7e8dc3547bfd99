import { describe, expect, it } from "vitest";
import {
  autoRangeTarget,
  bandwidthOctaves,
  bandsOnBins,
  binCurve,
  binPositions,
  easeRange,
  envelopeDeviations,
  envelopeVerdict,
  frequencyFraction,
  frequencyGrid,
  hoverLabel,
  levelGrid,
  noteName,
  spectraBounds,
  sweptBand,
  zoomRange,
  type CurvePlace,
} from "./spectrum";
import { zoneAt } from "./zones";

describe("note names", () => {
  // MIDI numbering: 69 is A4 at 440 Hz, 60 is C4, 24 is C1.
  it.each([
    [440, "A4"],
    [261.63, "C4"],
    [32.7, "C1"],
    [27.5, "A0"],
    [16.35, "C0"],
    [4186, "C8"],
    [466.16, "A#4"],
    [8.18, "C-1"],
  ])("%f Hz is %s", (hz, name) => expect(noteName(hz)).toBe(name));
});

describe("zones", () => {
  it.each([
    [20, "Sub"],
    [59.9, "Sub"],
    [60, "Bass"],
    [2000, "Presence"],
    [19999, "Air"],
    [20000, ""],
    [10, ""],
  ])("%f Hz lies in %s", (hz, zone) => expect(zoneAt(hz)).toBe(zone));
});

describe("swept band", () => {
  it("q = sqrt(2) is one octave wide, as Q = 2^(N/2) / (2^N - 1) says", () => {
    expect(bandwidthOctaves(Math.SQRT2)).toBeCloseTo(1, 3);
    // the usual relation for other widths
    for (const n of [0.5, 2, 3]) expect(bandwidthOctaves(Math.pow(2, n / 2) / (Math.pow(2, n) - 1))).toBeCloseTo(n, 6);
  });
  it.each([
    [1000, Math.SQRT2, "1.0k · 1.0 oct wide", 707.1, 1414.2],
    [12000, Math.SQRT2, "12k · 1.0 oct wide", 8485.3, 16970.6],
    [250.4, 4.32, "250 · 0.3 oct wide", 0, 0],
  ])("%f Hz at q %f reads %s", (hz, q, text, from, to) => {
    const band = sweptBand(hz, q, { lo: 20, hi: 20000 })!;
    expect(band.text).toBe(text);
    if (from > 0) {
      expect(band.from).toBeCloseTo(from, 1);
      expect(band.to).toBeCloseTo(to, 1);
    }
  });
  it("is clipped to the range and absent without a frequency or q", () => {
    const band = sweptBand(15000, 0.5, { lo: 20, hi: 20000 })!;
    expect(band.to).toBe(20000);
    expect(sweptBand(0, 1, { lo: 20, hi: 20000 })).toBeNull();
    expect(sweptBand(1000, 0, { lo: 20, hi: 20000 })).toBeNull();
  });
});

describe("wheel zoom", () => {
  const full = { lo: 20, hi: 20000 };
  it("zooms in about the pointer and out again to the limits", () => {
    const zin = zoomRange(full, 1000, -100, full)!;
    expect(zin.lo).toBeCloseTo(1000 * Math.pow(20 / 1000, 0.8), 6);
    expect(zin.hi).toBeCloseTo(1000 * Math.pow(20, 0.8), 6);
    const out = zoomRange(zin, 1000, 100, full)!;
    expect(out.lo).toBeCloseTo(20, 6);
    expect(out.hi).toBeCloseTo(20000, 6);
  });
  it.each([
    ["refused below a factor of 2", { lo: 1000, hi: 2200 }, 1500, -1, null],
    ["clamped at 20 Hz and 20 kHz", { lo: 25, hi: 18000 }, 600, 1, { lo: 20, hi: 20000 }],
    ["space view clamped at 30 Hz", { lo: 40, hi: 19000 }, 600, 1, { lo: 30, hi: 20000 }],
  ])("%s", (_what, range, hz, delta, expected) => {
    const limits = _what.startsWith("space") ? { lo: 30, hi: 20000 } : full;
    expect(zoomRange(range, hz, delta, limits)).toEqual(expected);
  });
});

describe("frequency grid", () => {
  const labels = (scale: "lin" | "log" | "st", lo: number, hi: number) => frequencyGrid(scale, { lo, hi }).map((l) => l.label);
  it.each([
    ["lin", 20, 20000, ["2k", "4k", "6k", "8k", "10k", "12k", "14k", "16k", "18k", "20k"]],
    // 19 lines, every second kept
    ["log", 20, 20000, ["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"]],
    ["log", 100, 1000, ["100", "150", "200", "300", "500", "750", "1k"]],
    ["log", 1000, 20000, ["1k", "1.5k", "2k", "3k", "5k", "7.5k", "10k", "15k", "20k"]],
    ["st", 20, 20000, ["C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"]],
    ["st", 200, 5000, ["C4", "C5", "C6", "C7", "C8"]],
  ] as const)("%s %d-%d Hz", (scale, lo, hi, expected) => expect(labels(scale, lo, hi)).toEqual(expected));

  it("places log and lin positions", () => {
    expect(frequencyFraction(632.456, "log", { lo: 20, hi: 20000 })).toBeCloseTo(0.5, 4);
    expect(frequencyFraction(10000, "lin", { lo: 200, hi: 300 })).toBe(0.5);
    expect(frequencyFraction(30000, "lin", { lo: 20, hi: 20000 })).toBe(1);
  });

  it.each([
    [0, -90, [0, -12, -24, -36, -48, -60, -72, -84]],
    [-30, -140, [-48, -72, -96, -120]],
    [5, -60, [0, -12, -24, -36, -48, -60]],
  ])("level lines from %d to %d dB", (top, bottom, expected) => expect(levelGrid(top, bottom)).toEqual(expected));

  it.each([
    [1e30, 1e30 - 110, 1],  // a step no longer moves the level
    [1e30, -1e30, 64],
    [NaN, -90, 0],
    [0, -Infinity, 0],
    [Infinity, 0, 0],
    [-90, 0, 0],
  ])("level lines from %d to %d dB are bounded", (top, bottom, count) => expect(levelGrid(top, bottom)).toHaveLength(count));
});

describe("auto range", () => {
  it.each([
    ["bottom from the quietest value", [-60, -10, -20, -50], null, { top: 0, bottom: -60 }],
    ["quiet keeps a top of -30", [-100, -70, -80, -95], null, { top: -30, bottom: -102 }],
    ["bin 0 does not set the top", [0, -20, -30, -40], null, { top: -12, bottom: -42 }],
    ["the reference lifts the top", [-140, -40, -50], [0, -10, -12], { top: 0, bottom: -114 }],
    ["floor at -140 and at most 110 below the top", [-200, -20, -150], null, { top: -12, bottom: -126 }],
  ])("%s", (_what, avg, ref, target) => {
    expect(autoRangeTarget(Float32Array.from(avg), ref === null ? null : Float32Array.from(ref))).toEqual(target);
  });
  it("eases 15 % of the way", () => {
    expect(easeRange({ top: 0, bottom: -90 }, { top: -30, bottom: -60 })).toEqual({ top: -4.5, bottom: -85.5 });
  });
  it("arrives at its target and stays there", () => {
    let shown = { top: 0, bottom: -140 };
    const target = { top: -24, bottom: -102 };
    const seen: number[] = [];
    for (let i = 0; i < 80; ++i) seen.push((shown = easeRange(shown, target)).top);
    expect(shown).toEqual(target);
    expect(seen.every((top, i) => i === 0 || top <= seen[i - 1])).toBe(true);
    expect(easeRange(target, target)).toEqual(target);
  });
});

describe("curves from bins", () => {
  const place = (lo: number, hi: number, width: number): CurvePlace => ({
    lo,
    hi,
    skipBelowLo: true,
    x: (f) => (Math.log(f / lo) / Math.log(hi / lo)) * width,
    y: (db) => -db,
    ratio: 1,
  });
  it("keeps one point per pixel column with its largest value", () => {
    const values = new Float32Array(4097).fill(-80);
    values[1000] = -10;
    const c = binCurve(values, 48000, 8192, place(20, 20000, 300));
    const columns = c.xs.map(Math.floor);
    expect(new Set(columns).size).toBe(columns.length);
    expect(Math.min(...c.ys)).toBe(10);
    const x = (Math.log(((1000 * 48000) / 8192) / 20) / Math.log(1000)) * 300;
    expect(Math.abs(c.xs[c.ys.indexOf(10)] - x)).toBeLessThan(1);
  });
  it("fills wide gaps with at most 64 points", () => {
    const values = Float32Array.from({ length: 9 }, (_, k) => -10 * k);
    const c = binCurve(values, 16, 16, { ...place(1, 8, 10000), skipBelowLo: false });
    const gaps = c.xs.slice(1).map((x, i) => x - c.xs[i]);
    expect(Math.max(...gaps)).toBeLessThan(0.5 * 10000 / 64 + 1);
    expect(c.xs.length).toBeGreaterThan(64);
  });
  it.each([
    ["sample rate 0", 0, 8192],
    ["block 0", 48000, 0],
    ["no number", NaN, 8192],
    ["infinite", Infinity, 8192],
    ["negative", -48000, 8192],
  ])("draws nothing with %s", (_what, rate, block) => {
    for (const skipBelowLo of [true, false])
      expect(binCurve(new Float32Array(64).fill(-20), rate, block, { ...place(20, 20000, 300), skipBelowLo }).xs).toEqual([]);
  });
  // Every bin taken one by one into its pixel column, as a plain reading of
  // the rule: the column keeps its first x and its smallest y.
  function pointByPoint(values: ArrayLike<number>, rate: number, block: number, p: CurvePlace): { xs: number[]; ys: number[] } {
    const w = rate / block;
    const out = { xs: [] as number[], ys: [] as number[] };
    let column = NaN;
    const add = (x: number, y: number) => {
      const n = out.xs.length;
      if (Math.floor(x) === column && n > 0) {
        if (y < out.ys[n - 1]) out.ys[n - 1] = y;
      } else {
        column = Math.floor(x);
        out.xs.push(x);
        out.ys.push(y);
      }
    };
    const cr = (p0: number, p1: number, p2: number, p3: number, t: number) => {
      const t2 = t * t;
      return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t2 * t);
    };
    let first = 1;
    if (p.skipBelowLo) while (first < values.length && first * w < p.lo) ++first;
    let last = first - 1;
    while (last + 1 < values.length && (last + 1) * w <= p.hi) ++last;
    const X = (k: number) => p.x(k * w);
    for (let k = first; k <= last; ++k) {
      if (k > first && X(k) - X(k - 1) > 2.5 * p.ratio) {
        const a = Math.max(first, k - 2);
        const d = Math.min(last, k + 1);
        const steps = Math.min(64, Math.ceil((X(k) - X(k - 1)) / (1.5 * p.ratio)));
        for (let i = 1; i < steps; ++i)
          add(cr(X(a), X(k - 1), X(k), X(d), i / steps), cr(p.y(values[a]), p.y(values[k - 1]), p.y(values[k]), p.y(values[d]), i / steps));
      }
      add(X(k), p.y(values[k]));
    }
    return out;
  }
  it.each([
    ["log, 8192", 8192, 20, 20000, 640, 1, true],
    ["log zoomed, 16384, two device pixels per pixel", 16384, 80, 3000, 1300, 2, true],
    ["lin, 8192", 8192, 0, 20000, 640, 1, false],
  ])("matches a point-by-point walk over the bins (%s)", (_what, block, lo, hi, width, ratio, log) => {
    const bins = block / 2 + 1;
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const values = Float32Array.from({ length: bins }, (_, k) => -40 - 30 * random() - 10 * Math.log10(k + 1));
    values[37] = NaN;
    values[38] = -Infinity;
    values[bins - 300] = NaN;
    values.fill(-Infinity, 900, 940);
    const p: CurvePlace = {
      lo,
      hi,
      skipBelowLo: log,
      x: log ? (f) => (Math.log(Math.max(f, lo) / lo) / Math.log(hi / lo)) * width : (f) => (Math.min(f, hi) / hi) * width,
      y: (db) => 10 + (0 - Math.max(-1000, db)) * 1.7,
      ratio,
    };
    const expected = pointByPoint(values, 48000, block, p);
    const shared = binPositions(bins, 48000 / block, p.x);
    for (let round = 0; round < 2; ++round) {
      expect(binCurve(values, 48000, block, p, shared)).toEqual(expected);
      expect(binCurve(values, 48000, block, p)).toEqual(expected);
    }
  });
  it("stops at the array's end when the range lies above the last bin", () => {
    const c = binCurve(new Float32Array(5).fill(-20), 1000, 8, place(20, 20000, 300));
    expect(c.xs.length).toBeGreaterThan(0);
    expect(c.ys.every(Number.isFinite)).toBe(true);
  });
  it("resamples bands onto bins between their centres", () => {
    const bands = Float32Array.from({ length: 121 }, (_, i) => -i);
    const bins = bandsOnBins(bands, 4097, 48000, 8192);
    const k = Math.round((1000 * 8192) / 48000);
    const f = (k * 48000) / 8192;
    expect(bins[k]).toBeCloseTo(-(12 * Math.log2(f / 20) - 0.5), 4);
    expect(bins[0]).toBe(-140);
    expect(bins[4000]).toBe(-140);
  });
});

describe("hover texts", () => {
  it.each([
    [1234, -23.4, "1.2 kHz · Mid · -23 dB"],
    [12345, null, "12 kHz · Air"],
    [99.6, null, "100 Hz · Bass"],
  ])("%f Hz", (hz, level, text) => expect(hoverLabel(hz, level)).toBe(text));
});

describe("envelope of the snapshots", () => {
  const rate = 48000;
  const block = 8192;
  const bins = 4097;
  const inPresence = (k: number) => (k * rate) / block >= 2000 && (k * rate) / block < 6000;
  const refs = [-30, -32, -34].map((level, i) =>
    Float32Array.from({ length: bins }, (_, k) => level + (k % 3 === i ? 0.5 : 0)),
  );
  const main = (over: number) =>
    Float32Array.from({ length: bins }, (_, k) => (inPresence(k) ? Math.max(...refs.map((r) => r[k])) + over : -32));
  it.each([
    [2, "vs refs: Presence +2.0 dB over"],
    [0.8, "vs refs: inside the envelope"],
    [-7, "vs refs: Presence -3.0 dB under"],
  ])("Main %f dB against the loudest in Presence", (over, verdict) => {
    expect(envelopeVerdict(envelopeDeviations(main(over), refs, rate, block))).toBe(verdict);
  });
  it("is under the envelope below its minimum, and needs two traces", () => {
    const quiet = Float32Array.from({ length: bins }, () => -40);
    const d = envelopeDeviations(quiet, refs, rate, block);
    expect(d.map((x) => x.zone)).toEqual(["Sub", "Bass", "Low-mid", "Mid", "Presence", "Air"]);
    expect(d.every((x) => !x.over && x.deltaDb < -5)).toBe(true);
    expect(envelopeVerdict(d).startsWith("vs refs: Sub -")).toBe(true);
    expect(envelopeDeviations(quiet, refs.slice(0, 1), rate, block)).toEqual([]);
  });
  it("answers for the traces given, not for the last ones", () => {
    const flat = Float32Array.from({ length: bins }, () => -32);
    const louder = refs.map((r) => r.map((v) => v + 6));
    expect(envelopeDeviations(flat, refs, rate, block)).toEqual([]);
    expect(envelopeDeviations(flat, louder, rate, block).every((d) => !d.over)).toBe(true);
    expect(envelopeDeviations(flat, louder, rate, block).length).toBe(6);
    expect(envelopeDeviations(flat, refs, rate, block)).toEqual([]);
    const bounds = spectraBounds(louder, bins);
    expect([bounds.lo[3], bounds.hi[3]]).toEqual([louder[2][3], louder[0][3]]);
    expect(spectraBounds(refs, bins).hi[3]).toBe(refs[0][3]);
  });
  it("skips a silent zone", () => {
    const silent = Float32Array.from({ length: bins }, () => -200);
    expect(envelopeDeviations(silent, refs, rate, block)).toEqual([]);
  });
});
