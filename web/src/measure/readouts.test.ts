import { describe, expect, it } from "vitest";
import { defaultMeters, defaultTransport, type MetersEvent } from "../backend/records";
import {
  LateFrames,
  beatFractions,
  beatLengthMs,
  correlationShown,
  correlationVerdict,
  hostLoadText,
  levelPercent,
  matchText,
  pillState,
  scopePayload,
  signed2,
  timeLabel,
} from "./readouts";

describe("time labels", () => {
  it.each([
    [1500, "1.5 s"],
    [750, "750 ms"],
    [1000, "1 s"],
    [2000, "2 s"],
    [2730.6667, "2.7 s"],
    [250, "250 ms"],
    [10, "10 ms"],
    [9.99, "10.0 ms"],
    [2.5, "2.5 ms"],
    [0, "0.0 ms"],
  ])("%f ms reads %s", (ms, want) => {
    expect(timeLabel(ms)).toBe(want);
  });
});

describe("beat lines", () => {
  it.each([
    // an uncut window: beats - 1 equal divisions
    [2000, 4, 500, [0.25, 0.5, 0.75]],
    [2000, 4, undefined, [0.25, 0.5, 0.75]],
    [1999.979, 4, 500, [500 / 1999.979, 1000 / 1999.979, 1500 / 1999.979]],
    // 4 bars at 120 BPM cut to 131,072 frames at 48 kHz: a line every 500 ms
    [(131072 * 1000) / 48000, 16, 500, [1, 2, 3, 4, 5].map((k) => (500 * k) / ((131072 * 1000) / 48000))],
    [500, 1, 500, []],
    [500, 0, 500, []],
  ])("window %f ms of %d beats of %s ms", (windowMs, beats, beatMs, want) => {
    const got = beatFractions(windowMs, beats, beatMs);
    expect(got.length).toBe(want.length);
    got.forEach((f, i) => expect(f).toBeCloseTo(want[i], 9));
  });

  it("takes the beat from the tempo and the signature", () => {
    expect(beatLengthMs(120, 4)).toBeCloseTo(500, 9);
    expect(beatLengthMs(120, 8)).toBeCloseTo(250, 9);
    expect(beatLengthMs(0, 4)).toBe(0);
  });
});

describe("scope settings", () => {
  it.each([
    ["20ms", true, 0, "lr", { windowMs: 20, windowBeats: 0, windowBars: 0, anchorBeat: 1, trigger: true, view: "lr" }],
    ["2s", false, 3, "ms", { windowMs: 2000, windowBeats: 0, windowBars: 0, anchorBeat: 3, trigger: false, view: "ms" }],
    ["1 beat", true, 0, "ref", { windowMs: 100, windowBeats: 1, windowBars: 0, anchorBeat: 1, trigger: true, view: "ref" }],
    ["1 bar", true, 2, "lr", { windowMs: 100, windowBeats: 0, windowBars: 1, anchorBeat: 2, trigger: true, view: "lr" }],
    ["4 bars", true, 0, "lr", { windowMs: 100, windowBeats: 0, windowBars: 4, anchorBeat: 1, trigger: true, view: "lr" }],
    ["bogus", true, 0, "lr", { windowMs: 100, windowBeats: 0, windowBars: 0, anchorBeat: 1, trigger: true, view: "lr" }],
  ] as const)("%s (trigger %s, gate %d, view %s)", (label, trigger, gate, view, want) => {
    expect(scopePayload(label, trigger, gate, view)).toEqual(want);
  });
});

describe("correlation", () => {
  it.each([
    [-0.3, false, -0.3, "-0.30", "Wide / decorrelated"],
    [-0.31, false, -0.31, "-0.31", "Anti-phase - will cancel in mono"],
    [0.8, false, 0.8, "+0.80", "In phase"],
    [0.79, false, 0.79, "+0.79", "Mostly in phase"],
    [Number.NaN, false, 0, "+0.00", "Wide / decorrelated"],
    [Number.POSITIVE_INFINITY, false, 0, "+0.00", "Wide / decorrelated"],
    [-3, false, -1, "-1.00", "Anti-phase - will cancel in mono"],
    [0.9, true, 0, "+0.00", "Wide / decorrelated"],
  ])("%f (inactive %s) shows %f, %s, %s", (value, inactive, shown, text, verdict) => {
    const v = correlationShown(value, inactive);
    expect(v).toBe(shown);
    expect(signed2(v)).toBe(text);
    expect(correlationVerdict(v)).toBe(verdict);
  });
});

describe("level heights", () => {
  it.each([
    [0, 0],
    [-0.5, 0],
    [Number.NaN, 0],
    [0.001, 0],
    [0.01, 100 / 3],
    [0.1, (200 / 3)],
    [1, 100],
    [2, 100],
  ])("%f fills %f %%", (level, want) => {
    expect(levelPercent(level)).toBeCloseTo(want, 9);
  });
});

const withTransport = (t: Partial<MetersEvent["transport"]>): MetersEvent => ({
  ...defaultMeters(),
  transport: { ...defaultTransport(), ...t },
});

describe("transport pill", () => {
  it.each([
    [{ playing: true, bpm: 90, ppq: 0, barStart: 0, sigNum: 3, sigDen: 4 }, "90 BPM · bar 1.1", false, 1],
    [{ playing: true, bpm: 90, ppq: 4.5, barStart: 3, sigNum: 3, sigDen: 4 }, "90 BPM · bar 2.2", false, 0.6],
    [{ playing: true, bpm: 120.5, ppq: 0, barStart: 0 }, "120.5 BPM · bar 1.1", false, 1],
    [{ playing: false, bpm: 124, ppq: 8, barStart: 8 }, "124 BPM · bar 3.1", true, 0.3],
    [{ playing: true, bpm: 0 }, "no clock", true, 0.3],
  ])("%o reads %s", (t, text, idle, dot) => {
    const pill = pillState(withTransport(t));
    expect(pill.text).toBe(text);
    expect(pill.idle).toBe(idle);
    expect(pill.dotOpacity).toBeCloseTo(dot, 9);
  });

  it("titles a stopped transport and a missing clock", () => {
    expect(pillState(withTransport({ playing: false, bpm: 100 })).title).toBe("Host transport stopped");
    expect(pillState(withTransport({ bpm: 0 })).title).toBe("No transport from the host");
  });
});

describe("level match readout", () => {
  it.each([
    [true, true, "peer", 1, "+0.0 dB to match reference"],
    [true, true, "peer", 0.5, "-6.0 dB to match reference"],
    [true, true, "sidechain", 2, "+6.0 dB to match reference"],
    [true, true, "peer", 0, "-80.0 dB to match reference"],
    [true, false, "none", 1, "waiting for a reference"],
    [false, false, "snapshot", 1, "needs live audio; use the loudness deltas on the snapshot panel"],
    [false, true, "peer", 1, null],
  ] as const)("match %s, active %s, %s, gain %f", (on, active, source, gain, want) => {
    expect(matchText(on, active, source, gain)).toBe(want);
  });
});

describe("host load", () => {
  it.each([
    // steady 16.7 ms frames for 2 s: none late
    [Array.from({ length: 122 }, (_, i) => i * 16.7), 0],
    // 40 ms frames: every one after the first late (50 of 51)
    [Array.from({ length: 51 }, (_, i) => i * 40), 98],
    // 30 frames at 16 ms, one 100 ms gap, then 16 ms frames to 2 s
    [[...Array.from({ length: 30 }, (_, i) => i * 16), ...Array.from({ length: 120 }, (_, i) => 564 + i * 16)], 1],
    // exactly 34 ms is not late
    [Array.from({ length: 60 }, (_, i) => i * 34), 0],
  ])("stepped timestamps give %d %% late", (times, want) => {
    const counter = new LateFrames();
    let taken = false;
    for (const t of times) taken = counter.frame(t) || taken;
    expect(taken).toBe(true);
    expect(counter.share).toBe(want);
  });

  it("reads the host time and the late share", () => {
    expect(hostLoadText(0.44, 0)).toBe("0.4 ms");
    expect(hostLoadText(1.26, 3)).toBe("1.3 ms · page 3% late");
  });
});
