import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AlertTracker, alertRules, computeAlerts, type Alert, type AlertTarget } from "./alerts";
import { deepestLowBand } from "../measure/zones";
import { defaultMeters, type MetersEvent, type SpectrumEvent } from "../backend/records";
import { spectrumFrame } from "../backend/testFrames";

const bins = 1025;
const flat = (db: number, n = bins) => new Float32Array(n).fill(db);
// A spectrum with a bump over 2-6 kHz (bins of 48000 / 2048 Hz).
const bumped = (base: number, bump: number) => {
  const a = flat(base);
  for (let i = 1; i < bins; ++i) {
    const f = (i * 48000) / 2048;
    if (f >= 2000 && f < 6000) a[i] = base + bump;
  }
  return a;
};

const spectrum = (over: Partial<SpectrumEvent> = {}): SpectrumEvent => spectrumFrame(bins, 2048, over);
const meters = (over: Partial<MetersEvent> = {}): MetersEvent => ({
  ...defaultMeters(),
  rmsL: 0.1,
  rmsR: 0.1,
  corr: 0.8,
  matchGain: 1,
  harshCrest: [0, 0],
  harshLevel: [-100, -100],
  refLowBandLevel: [-20, -20, -20],
  refLowBandSum: [0, 0, 0],
  ...over,
});

interface Row {
  m?: Partial<MetersEvent>;
  s?: Partial<SpectrumEvent> | null;
  target?: AlertTarget | null;
  bus?: boolean;
  overlays?: string[];
}
const run = ({ m = {}, s = {}, target = null, bus = false, overlays = [] }: Row): Alert[] =>
  computeAlerts(meters(m), s === null ? null : spectrum(s), [], overlays, target, bus);
const only = (list: Alert[], id: string) => list.find((a) => a.id === id)?.text ?? null;

const refFrame = (ref: Float32Array) => ({ ref });
const traces = (a: Float32Array, b: Float32Array) => ({
  snapshotTraces: [
    { name: "A", avg: a, bandsL: null, bandsR: null },
    { name: "B", avg: b, bandsL: null, bandsR: null },
  ],
});
// This track with its energy around 250-460 Hz (the rest 40 dB down), and
// a peer's twelfth-octave bands: the same place, or spread evenly.
const placed = (): Float32Array => {
  const a = flat(-70);
  for (let i = 1; i < bins; ++i) {
    const f = (i * 48000) / 2048;
    if (f >= 250 && f < 460) a[i] = -30;
  }
  return a;
};
const peerBands = (placedThere: boolean) =>
  Float32Array.from({ length: 121 }, (_, i) => {
    const f = 20 * Math.pow(2, (i + 0.5) / 12);
    return placedThere ? (f >= 250 && f < 460 ? -30 : -70) : -30 - 10 * Math.log10(Math.max(f, 20) / 1000);
  });
const peer = (bands: Float32Array, name = "Bass") => ({ id: 2, name, colour: "#f80", bands, bandsL: bands, bandsR: bands });
// Two sources holding the same cells: this track and a peer in its place.
const clashing = () => ({ spaceL: placed(), spaceR: placed(), peerTraces: [peer(peerBands(true))] });
// Two sources spread over the whole grid (pink-like), holding no place.
const spread = () => {
  const pink = Float32Array.from({ length: bins }, (_, i) => -30 - 10 * Math.log10(Math.max((i * 48000) / 2048, 20) / 1000));
  return { spaceL: pink, spaceR: pink, peerTraces: [peer(peerBands(false))] };
};
// Two overlaid snapshots in one place, and this track silent.
const snapshotsClashing = () => ({
  spaceL: flat(-140),
  spaceR: flat(-140),
  snapshotTraces: ["A", "B"].map((name) => ({ name, avg: flat(-40), bandsL: peerBands(true), bandsR: peerBands(true) })),
});

describe("each rule either side of its threshold", () => {
  it.each<[string, string, Row, string | null]>([
    ["mono", "corr -0.21", { m: { corr: -0.21 } }, "L and R are out of phase (-0.21): the sides cancel in mono."],
    ["mono", "corr -0.2", { m: { corr: -0.2 } }, null],
    ["mono", "silence", { m: { corr: -0.9, rmsL: 1e-5, rmsR: 1e-5 } }, null],
    [
      "lowend",
      "sum -1.5 with a peer",
      { m: { refActive: true, refSource: "peer", refPeer: "Bass", refLowSum: -1.5, refLowBandLevel: [-20, -40, -22], refLowBandSum: [-3, -9, -1] } },
      "Low end cancelling with Bass: -1.5 dB vs a power add, deepest around 40 Hz.",
    ],
    ["lowend", "sum -1.4", { m: { refActive: true, refSource: "sidechain", refLowSum: -1.4 } }, null],
    [
      "lowend",
      "the sidechain",
      { m: { refActive: true, refSource: "sidechain", refLowSum: -6, refLowBandSum: [-1, -2, -8] } },
      "Low end cancelling with the reference: -6.0 dB vs a power add, deepest around 120 Hz.",
    ],
    ["lowend", "a snapshot reference", { m: { refActive: true, refSource: "snapshot", refLowSum: -6 }, s: refFrame(flat(-40)) }, null],
    ["lowend", "no reference", { m: { refLowSum: -6 } }, null],
    ["clash", "a peer in the same cells", { s: clashing() }, "Clash at"],
    ["clash", "the same on the bus", { s: clashing(), bus: true }, null],
    ["clash", "this track alone", { s: { ...clashing(), peerTraces: [] } }, null],
    ["clash", "both spread over the whole grid", { s: spread() }, null],
    ["clash", "a silent track (two snapshots in one place)", { m: { rmsL: 0, rmsR: 0 }, s: snapshotsClashing() }, null],
    ["clash", "this track silent with a peer in its place", { m: { rmsL: 1e-5, rmsR: 1e-5 }, s: clashing() }, null],
    [
      "competition",
      "shared -29 dB",
      { m: { refActive: true, refSource: "sidechain" }, s: { avg: bumped(-60, 31), ...refFrame(bumped(-60, 31)) } },
      "Sharing the most energy with the reference in the presence (-29 dB).",
    ],
    ["competition", "shared -31 dB", { m: { refActive: true, refSource: "sidechain" }, s: { avg: bumped(-60, 29), ...refFrame(bumped(-60, 29)) } }, null],
    [
      "competition",
      "a snapshot reference",
      { m: { refSource: "snapshot", refSnapshot: "Mix A" }, s: { avg: bumped(-60, 40), ...refFrame(bumped(-60, 40)) } },
      "Sharing the most energy with the reference in the presence (-20 dB).",
    ],
    ["competition", "the bus", { m: { refActive: true }, s: { avg: flat(-20), ...refFrame(flat(-20)) }, bus: true }, null],
    [
      "envelope",
      "presence 2 dB over both",
      { s: { avg: bumped(-40, 2), ...traces(flat(-40), flat(-41)) }, overlays: ["A", "B"] },
      "Outside the references: Presence +2.0 dB over.",
    ],
    ["envelope", "inside the corridor", { s: { avg: flat(-40.5), ...traces(flat(-40), flat(-41)) }, overlays: ["A", "B"] }, null],
    ["envelope", "one overlay ticked", { s: { avg: bumped(-40, 2), ...traces(flat(-40), flat(-41)) }, overlays: ["A"] }, null],
    ["envelope", "silence", { m: { rmsL: 0, rmsR: 0 }, s: { avg: bumped(-40, 2), ...traces(flat(-40), flat(-41)) }, overlays: ["A", "B"] }, null],
    ["truepeak", "1.01", { m: { maxTruePeak: 1.01 } }, "True peak +0.1 dBTP, over the 0.0 dBTP ceiling."],
    ["truepeak", "1.0", { m: { maxTruePeak: 1.0 } }, null],
    ["truepeak", "0 without a target", { m: { maxTruePeak: 0 } }, null],
    ["truepeak", "0.95 over a -1 ceiling", { m: { maxTruePeak: 0.95 }, target: { lufs: -14, tp: -1 } }, "True peak -0.4 dBTP, over the -1.0 dBTP ceiling."],
    ["truepeak", "silence", { m: { maxTruePeak: 1.2, rmsL: 0, rmsR: 0 } }, "True peak +1.6 dBTP, over the 0.0 dBTP ceiling."],
    ["clips", "1", { m: { clips: 1 } }, "1 clipped sample since the last reset."],
    ["clips", "3 in silence", { m: { clips: 3, rmsL: 0, rmsR: 0 } }, "3 clipped samples since the last reset."],
    ["clips", "0", { m: { clips: 0 } }, null],
    ["loud", "1.1 LU over", { m: { lufsS: -12.9 }, target: { lufs: -14, tp: -1 } }, "Short-term -12.9 LUFS, 1.1 LU over the target."],
    ["loud", "1 LU over", { m: { lufsS: -13 }, target: { lufs: -14, tp: -1 } }, null],
    ["loud", "without a target", { m: { lufsS: -5 } }, null],
    ["loud", "silence", { m: { lufsS: -5, rmsL: 0, rmsR: 0 }, target: { lufs: -14, tp: -1 } }, "Short-term -5.0 LUFS, 9.0 LU over the target."],
    [
      "harsh",
      "spikes, crest 10",
      { m: { harshCrest: [10, 4], harshLevel: [-30, -35] } },
      "Upper mids arrive in spikes (crest 10 dB): the harshness is in the attacks. A compressor with a fast attack or a transient shaper will tame it; an EQ cut would dull everything all the time.",
    ],
    ["harsh", "crest 9.9", { m: { harshCrest: [9.9, 4], harshLevel: [-30, -35] } }, null],
    ["harsh", "too far under the RMS", { m: { harshCrest: [12, 12], harshLevel: [-35, -35] } }, null],
    [
      "harsh",
      "steady, 3 dB over the reference",
      { m: { refActive: true, harshCrest: [5, 5], harshLevel: [-30, -30] }, s: { avg: bumped(-40, 3.2), ...refFrame(flat(-40)) } },
      "Steady upper-mid energy, 3.2 dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.",
    ],
    ["harsh", "steady, 2.9 dB over", { m: { refActive: true, harshCrest: [5, 5], harshLevel: [-30, -30] }, s: { avg: bumped(-40, 2.9), ...refFrame(flat(-40)) } }, null],
    ["harsh", "steady, the bus ignores the reference", { m: { refActive: true, harshCrest: [5, 5], harshLevel: [-30, -30] }, s: { avg: bumped(-40, 6), ...refFrame(flat(-40)) }, bus: true }, null],
    [
      "harsh",
      "steady, over the ticked references",
      { m: { harshCrest: [5, 5], harshLevel: [-30, -30] }, s: { avg: bumped(-40, 4), ...traces(flat(-40), flat(-41)) }, overlays: ["A", "B"] },
      "Steady upper-mid energy, 4.0 dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.",
    ],
    ["harsh", "silence", { m: { rmsL: 0, rmsR: 0, harshCrest: [12, 12], harshLevel: [-30, -30] } }, null],
    [
      "quiet",
      "8 dB under a snapshot",
      { m: { refSource: "snapshot", refSnapshot: "Mix A", refRms: 0.1 * Math.pow(10, 8 / 20) }, s: refFrame(flat(-40)) },
      "8 dB under Mix A with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.",
    ],
    ["quiet", "7.9 dB under", { m: { refActive: true, refRms: 0.1 * Math.pow(10, 7.9 / 20) }, s: refFrame(flat(-40)) }, null],
    [
      "quiet",
      "level matched by 12 dB, 8 dB under a peer",
      { m: { refActive: true, refSource: "peer", refPeer: "Keys", matchGain: 4, refRms: 0.025 * Math.pow(10, 8 / 20) }, s: refFrame(flat(-40)) },
      "8 dB under Keys with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.",
    ],
    ["quiet", "a different tonal balance", { m: { refActive: true, refRms: 1 }, s: refFrame(bumped(-40, 4.5)) }, null],
    ["quiet", "the bus", { m: { refActive: true, refRms: 1 }, s: refFrame(flat(-40)), bus: true }, null],
    ["quiet", "silence", { m: { refActive: true, refRms: 1, rmsL: 0, rmsR: 0 }, s: refFrame(flat(-40)) }, null],
  ])("%s: %s", (id, _what, row, text) => {
    const got = only(run(row), id);
    if (text === null || !text.endsWith("at")) expect(got).toBe(text);
    else expect(got?.startsWith(`${text} `)).toBe(true);
  });

  it("the clash text names the first two fights", () => {
    const text = only(run({ s: clashing() }), "clash")!;
    // most of this track's energy first (more of its bins fall in the upper cell)
    expect(text).toBe("Clash at 330–460 Hz centre (this and Bass) and 230–330 Hz centre (this and Bass).");
  });
});

describe("the list", () => {
  it("keeps the rules' order, severities and panels", () => {
    const list = run({
      m: { corr: -0.5, maxTruePeak: 1.2, clips: 4, lufsS: -5, refActive: true, refLowSum: -3, harshCrest: [14, 3], harshLevel: [-30, -30] },
      target: { lufs: -14, tp: -1 },
    });
    expect(list.map((a) => [a.id, a.severity, a.where])).toEqual([
      ["mono", "warn", "Phase, L to R"],
      ["lowend", "warn", "Phase, low-end sum"],
      ["truepeak", "warn", "Loudness, true peak"],
      ["clips", "warn", "Loudness, clips"],
      ["loud", "info", "Loudness"],
      ["harsh", "info", "Spectrum, presence"],
    ]);
    const order = alertRules.map((r) => r.id);
    expect(list.map((a) => order.indexOf(a.id))).toEqual([...list.map((a) => order.indexOf(a.id))].sort((a, b) => a - b));
  });

  it("nothing without a spectrum but the meter rules", () => {
    expect(run({ s: null, m: { clips: 1 } }).map((a) => a.id)).toEqual(["clips"]);
  });

  it.each([
    [[-20, -40, -22], [-3, -9, -1], 40],
    [[-20, -20, -20], [-3, -3, -3], 40],
    [[-50, -20, -30], [-9, -1, -2], 120],
  ])("deepest low band of levels %j and sums %j", (levels, sums, hz) => expect(deepestLowBand(levels, sums)).toBe(hz));
});

describe("the tracker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const alert = (id: string, text: string): Alert => ({ id, severity: "warn", text, where: "Loudness" });

  it("computes at most once per 250 ms and keeps an equal list's object", () => {
    const lines: string[] = [];
    const tracker = new AlertTracker((l) => lines.push(l));
    let computations = 0;
    let next: Alert[] = [alert("clips", "1 clipped sample since the last reset.")];
    const compute = () => (++computations, next.map((a) => ({ ...a })));
    const first = tracker.offer(compute);
    vi.advanceTimersByTime(100);
    next = [];
    expect(tracker.offer(compute)).toBe(first);
    expect(computations).toBe(1);
    vi.advanceTimersByTime(150);
    next = [alert("clips", "1 clipped sample since the last reset.")];
    expect(tracker.offer(compute)).toBe(first);
    expect(computations).toBe(2);
    expect(lines).toEqual(["alerts: clips (1 clipped sample since the last reset.)"]);
  });

  it("follows a changed text but writes the trace line only when the ids change", () => {
    const lines: string[] = [];
    const tracker = new AlertTracker((l) => lines.push(l));
    const a = tracker.offer(() => [alert("loud", "Short-term -9.0 LUFS, 5.0 LU over the target.")]);
    vi.advanceTimersByTime(250);
    const b = tracker.offer(() => [alert("loud", "Short-term -8.9 LUFS, 5.1 LU over the target.")]);
    expect(b).not.toBe(a);
    expect(b[0].text).toMatch(/-8\.9/);
    vi.advanceTimersByTime(250);
    tracker.offer(() => [alert("loud", "x"), alert("clips", "2 clipped samples since the last reset.")]);
    vi.advanceTimersByTime(250);
    tracker.offer(() => []);
    expect(lines).toEqual([
      "alerts: loud (Short-term -9.0 LUFS, 5.0 LU over the target.)",
      "alerts: loud (x); clips (2 clipped samples since the last reset.)",
      "alerts: none",
    ]);
  });
});
