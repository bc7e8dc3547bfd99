import { describe, expect, it } from "vitest";
import {
  alteringItems,
  alteringText,
  alteringTitle,
  bellText,
  clearPlan,
  cutZone,
  gainText,
  hpText,
  lpText,
  normOf,
  restingState,
  scenarioStatus,
  scenarioNames,
  sliders,
  sweepTo,
  type MonitorState,
} from "./monitoring";

const state = (over: Partial<MonitorState>): MonitorState => ({ ...restingState(), ...over });
const on = (n: number, ...at: number[]) => Array.from({ length: n }, (_, i) => at.includes(i));

describe("what alters the sound", () => {
  it.each([
    ["nothing", {}, [], []],
    ["high-pass at 10.4 Hz", { hp: 10.4 }, [], []],
    ["high-pass at 10.6 Hz", { hp: 10.6 }, ["high-pass 11 Hz"], [{ kind: "slider", id: "hp.freq", value: 10 }]],
    ["low-pass at 19990 Hz", { lp: 19990 }, [], []],
    ["low-pass at 8 kHz", { lp: 8000 }, ["low-pass 8.00 kHz"], [{ kind: "slider", id: "lp.freq", value: 20000 }]],
    [
      "Sub and Mid",
      { listen: on(7, 0, 3) },
      ["listening to Sub + Mid"],
      [{ kind: "toggle", id: "listen.sub", value: false }, { kind: "toggle", id: "listen.mid", value: false }],
    ],
    [
      "250 and 4k in Cut",
      { trouble: on(5, 1, 3), troubleMode: 1 },
      ["cut 250 + 4k"],
      [{ kind: "toggle", id: "trouble.250", value: false }, { kind: "toggle", id: "trouble.4k", value: false }],
    ],
    ["100 in Boost", { trouble: on(5, 0) }, ["boost 100"], [{ kind: "toggle", id: "trouble.100", value: false }]],
    ["the band in Notch", { bandMode: 4 }, ["band notch"], [{ kind: "combo", id: "band.mode", index: 0 }]],
    ["a mid gain", { xoverGains: [0, -3, 0] }, ["band gains"], [{ kind: "slider", id: "xover.gain.mid", value: 0 }]],
    ["Side", { monitor: 3 }, ["side"], [{ kind: "combo", id: "monitor", index: 0 }]],
    ["both polarities", { polarityL: true, polarityR: true }, ["invert L+R"], [
      { kind: "toggle", id: "polarity.left", value: false }, { kind: "toggle", id: "polarity.right", value: false },
    ]],
    ["the right polarity", { polarityR: true }, ["invert R"], [{ kind: "toggle", id: "polarity.right", value: false }]],
    ["level match", { levelMatch: true }, ["level match"], [{ kind: "toggle", id: "levelmatch", value: false }]],
    ["output +0.04 dB", { output: 0.04 }, [], []],
    ["output -1.25 dB", { output: -1.25 }, ["output -1.3 dB"], [{ kind: "slider", id: "output.gain", value: 0 }]],
    ["output +2 dB", { output: 2 }, ["output +2.0 dB"], [{ kind: "slider", id: "output.gain", value: 0 }]],
  ] as [string, Partial<MonitorState>, string[], unknown[]][])("%s", (_, over, items, plan) => {
    expect(alteringItems(state(over))).toEqual(items);
    expect(clearPlan(state(over))).toEqual(plan);
  });

  it("lists the items in order and counts them", () => {
    const s = state({ levelMatch: true, listen: on(7, 1), hp: 80, monitor: 1 });
    const items = alteringItems(s);
    expect(items).toEqual(["listening to Kick", "high-pass 80 Hz", "mono", "level match"]);
    expect(alteringText(items.slice(0, 3))).toBe("Altering: 3 changes");
    expect(alteringText(items.slice(0, 1))).toBe("Altering: listening to Kick");
    expect(alteringTitle(items.slice(0, 2))).toBe("Orvelline is changing the sound: listening to Kick, high-pass 80 Hz");
  });
});

describe("knobs", () => {
  it.each([
    [sliders.bandFreq, 1000, 0.566],
    [sliders.bandQ, 2, 0.452],
    [sliders.xoverLow, 300, 0.588],
    [sliders.xoverHigh, 4160, 0.574],
    [sliders.hp, Math.sqrt(10 * 20000), 0.5],
  ])("default norm of %o at %f", (spec, value, norm) => {
    expect(normOf(spec, spec.start, spec.end, value)).toBeCloseTo(norm, 3);
  });

  it.each([
    [hpText(10.4), "Off"],
    [hpText(447.2), "447 Hz"],
    [lpText(19990), "Off"],
    [lpText(12000), "12.0 kHz"],
    [gainText(0), "+0.0 dB"],
    [gainText(-3.25), "-3.3 dB"],
    [bellText(9, 3), "-9.0 dB"],
    [bellText(9, 2), "+9.0 dB"],
  ])("reads %s as %s", (text, want) => {
    expect(text).toBe(want);
  });

  it.each([
    [0, { freq: 4000, q: 2, mode: 2 }],
    [4, { freq: 4000, q: 2, mode: null }],
  ])("Alt-click on 4k with the mode %i", (mode, move) => {
    expect(sweepTo(4000, mode)).toEqual(move);
  });

  it.each([
    [250, 500, Math.sqrt(125000), Math.sqrt(125000) / 250],
    [20, 20000, 632.4555, 0.3],
    [1000, 1010, Math.sqrt(1010000), 20],
    [500, 500, 500, 20],
  ])("cutting the zone %f-%f Hz", (lo, hi, freq, q) => {
    const move = cutZone(lo, hi);
    expect(move.freq).toBeCloseTo(freq, 3);
    expect(move.q).toBeCloseTo(q, 6);
    expect(move.mode).toBe(3);
  });

  it.each([
    [0, false, ""],
    [0, true, "Hearing pink noise, not the track"],
    [8, true, 'Playing "A minor arpeggio" instead of the track'],
  ])("scene %i with the trainer %s", (scene, trainer, text) => {
    expect(scenarioStatus(scene, scenarioNames, trainer)).toBe(text);
  });
});
