import { describe, expect, it } from "vitest";
import { defaultMeters } from "../backend/records";
import {
  findTarget,
  historyX,
  historyY,
  loudnessTargets,
  sampleHistory,
  statsModel,
  targetOptions,
  type HistorySample,
} from "./loudness";

const frame = (over: Partial<ReturnType<typeof defaultMeters>>) => ({
  ...defaultMeters(),
  lufsM: -14,
  lufsS: -14,
  lufsI: -14,
  lra: 5,
  maxM: -10,
  maxS: -12,
  truePeakL: 0.5,
  truePeakR: 0.25,
  maxTruePeak: 0.5,
  rmsL: 0.1,
  rmsR: 0.1,
  clips: 0,
  ...over,
});
const tile = (m: ReturnType<typeof statsModel>, label: string) => m.tiles.find((t) => t.label === label)!;

describe("loudness targets", () => {
  it("lists thirteen targets with hints for those with a level", () => {
    expect(loudnessTargets.map((t) => t.id)).toEqual(
      ["none", "spotify", "youtube", "apple", "applepod", "amazon", "tidal", "deezer", "soundcloud", "ebu", "atsc", "netflix", "club"],
    );
    expect(targetOptions[0]).toEqual({ value: "none", label: "No target" });
    expect(targetOptions[12]).toEqual({ value: "club", label: "Club master", hint: "-8 LUFS · -0.5 dBTP" });
    expect(findTarget("nowhere").id).toBe("none");
  });
});

describe("statistics", () => {
  it.each([
    // lufsI, target, strip status, integrated hot, integrated unit
    [-15.4, "spotify", "1.4 LU too quiet", true, "LUFS · -1.4 vs target"],
    [-12.5, "spotify", "1.5 LU too loud", true, "LUFS · +1.5 vs target"],
    [-14.9, "spotify", "on target", false, "LUFS · -0.9 vs target"],
    [-25.5, "atsc", "on target", false, "LUFS · -1.5 vs target"],
    [-23.0, "ebu", "on target", false, "LUFS · +0.0 vs target"],
    [-100, "ebu", "measuring…", false, "LUFS"],
    [-15.4, "none", null, false, "LUFS"],
  ] as const)("lufsI %f against %s", (lufsI, id, status, hot, unit) => {
    const m = statsModel(frame({ lufsI, maxTruePeak: 0.5 }), 0, findTarget(id));
    expect(m.strip?.status ?? null).toBe(status);
    if (m.strip) expect(m.strip.className).toBe(status === "on target" ? "target target--ok" : "target target--off");
    expect(tile(m, "Integrated").hot).toBe(hot);
    expect(tile(m, "Integrated").unit).toBe(unit);
  });

  it("reads no true peak as -inf, no headroom and no PLR", () => {
    const m = statsModel(frame({ maxTruePeak: 0, truePeakL: 0, truePeakR: 0 }), 0, findTarget("none"));
    expect(tile(m, "True peak").value).toBe("-inf / -inf");
    expect(tile(m, "True peak").unit).toBe("dBTP · max -inf · -");
    expect(tile(m, "True peak").hot).toBe(false);
    expect(tile(m, "PLR / PSR").value).toBe("-- / --");
  });

  it("reads 0 dBTP against a -1 dBTP ceiling as 1.0 dB over", () => {
    const m = statsModel(frame({ maxTruePeak: 1.0, lufsI: -14 }), 0, findTarget("spotify"));
    expect(m.strip).toEqual({
      className: "target target--ok",
      label: "Spotify",
      spec: "-14 LUFS · -1 dBTP",
      status: "on target · true peak over by 1.0 dB",
    });
    expect(tile(m, "True peak").hot).toBe(true);
    expect(tile(m, "True peak").unit).toBe("dBTP · max +0.0 · 0.0 dB headroom");
    expect(tile(m, "PLR / PSR").value).toBe("14.0 / 8.0");
  });

  it("notes the target and its tolerance in the strip", () => {
    expect(statsModel(frame({}), 0, findTarget("netflix")).strip?.spec).toBe("-27 LUFS · -2 dBTP · dialogue-gated in practice");
  });

  it.each([
    [0, "-20.0 / -20.0", "dBFS"],
    [14, "-6.0 / -6.0", "K-14"],
    [20, "+0.0 / +0.0", "K-20"],
  ])("K-scale %i shows RMS %s %s", (k, value, unit) => {
    const t = tile(statsModel(frame({}), k, findTarget("none")), "RMS L / R");
    expect([t.value, t.unit]).toEqual([value, unit]);
  });

  it("counts clips with separators and heats the tile", () => {
    const t = tile(statsModel(frame({ clips: 12345 }), 0, findTarget("none")), "Clips");
    expect([t.value, t.hot]).toEqual(["12,345", true]);
    expect(tile(statsModel(frame({}), 0, findTarget("none")), "Clips").hot).toBe(false);
  });
});

describe("loudness history", () => {
  const loud = { lufsM: -10, lufsS: -12, truePeakL: 0.5, truePeakR: 1 };

  it("samples 33 ms frames every 132 ms and keeps 60 seconds by time", () => {
    const samples: HistorySample[] = [];
    for (let t = 0; t <= 90000; t += 33) sampleHistory(samples, loud, t, 60);
    const gaps = samples.slice(1).map((s, i) => s.t - samples[i].t);
    expect(new Set(gaps)).toEqual(new Set([132]));
    const newest = samples[samples.length - 1].t;
    expect(newest - samples[0].t).toBeLessThanOrEqual(60000);
    expect(newest - samples[0].t).toBeGreaterThan(60000 - 132);
    // placed by age: the oldest at the left edge, the newest at the right
    expect(historyX(samples[0], newest, 60, 30, 600)).toBeCloseTo(30 + ((60000 - (newest - samples[0].t)) / 60000) * 600, 6);
    expect(historyX(samples[samples.length - 1], newest, 60, 30, 600)).toBe(630);
    expect(samples[0].tp).toBe(0);
  });

  it("takes one sample per 100 ms or more from uneven frames", () => {
    const samples: HistorySample[] = [];
    for (const t of [0, 50, 99, 100, 150, 260, 261, 400]) sampleHistory(samples, loud, t, 60);
    expect(samples.map((s) => s.t)).toEqual([0, 100, 260, 400]);
  });

  it("starts again when the clock goes back", () => {
    const samples: HistorySample[] = [];
    for (const t of [5000, 5100, 200]) sampleHistory(samples, loud, t, 60);
    expect(samples.map((s) => s.t)).toEqual([200]);
  });

  it.each([
    [0, 10],
    [-24, 60],
    [-48, 110],
    [-60, 110],
    [-100, 110],
    [6, 10],
    [Number.NaN, 110],
  ])("places %f dB at y %f", (db, y) => {
    expect(historyY(db, 10, 100)).toBe(y);
  });
});
