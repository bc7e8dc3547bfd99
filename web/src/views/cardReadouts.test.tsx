// The readout texts of the Loudness, Phase and Depth cards as they render,
// for frames whose figures sit at the edges of their number forms (one
// decimal, signs, "-inf", the "--" of no value, units). Every
// expected text is worked out by hand from the figures.
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { findTarget } from "../measure/loudness";
import { matchText, refCorrelationInactiveText, refCorrelationLabel } from "../measure/readouts";
import { defaultMeters, type MetersEvent, type RefSource } from "../backend/records";
import { spectrumFrame } from "../backend/testFrames";
import { CorrelationMeter } from "./CorrelationMeter";
import { depthModel } from "../measure/depthModel";
import { DepthView } from "./DepthView";
import { StatsView } from "./StatsView";

// The text of every element whose class list holds `cls`, tags removed.
function texts(html: string, cls: string): string[] {
  const out: string[] = [];
  const open = new RegExp(`<(\\w+)[^>]*class="(?:[^"]* )?${cls}(?: [^"]*)?"[^>]*>`, "g");
  for (let m = open.exec(html); m !== null; m = open.exec(html)) {
    let depth = 1;
    let i = open.lastIndex;
    const tag = new RegExp(`<(/?)${m[1]}\\b[^>]*>`, "g");
    tag.lastIndex = i;
    for (let t = tag.exec(html); t !== null; t = tag.exec(html)) {
      depth += t[1] === "/" ? -1 : 1;
      if (depth === 0) {
        out.push(
          html
            .slice(i, t.index)
            .replace(/<[^>]*>/g, "")
            .replace(/&amp;/g, "&")
            .replace(/&lt;/g, "<")
            .replace(/&gt;/g, ">"),
        );
        break;
      }
    }
    i = open.lastIndex;
  }
  return out;
}

const meters = (over: Partial<MetersEvent>): MetersEvent => ({ ...defaultMeters(), ...over });

type Tiles = Record<string, [value: string, unit: string, hot: boolean]>;
function tiles(html: string): Tiles {
  const out: Tiles = {};
  const tile = /<div class="stat( stat--hot)?" data-stat="([^"]+)">(.*?)<\/div>/g;
  for (let m = tile.exec(html); m !== null; m = tile.exec(html)) {
    const [value] = texts(m[3], "stat__value");
    const [unit] = texts(m[3], "stat__unit");
    out[m[2].replace(/&amp;/g, "&")] = [value, unit, m[1] !== undefined];
  }
  return out;
}

describe("Loudness card", () => {
  it.each([
    {
      name: "a programme on the Spotify target",
      frame: {
        lufsM: -14.24, maxM: -9.96, lufsS: -14.96, maxS: -12.07, lufsI: -14.2, lra: 6.24,
        truePeakL: 0.5, truePeakR: 0.8, maxTruePeak: 0.85, rmsL: 0.1, rmsR: 0.05, clips: 0,
      },
      kScale: 0,
      target: "spotify",
      strip: ["target target--ok", "Spotify", "-14 LUFS · -1 dBTP", "on target"],
      tiles: {
        Momentary: ["-14.2", "LUFS · max -10.0", false],
        "Short-term": ["-15.0", "LUFS · max -12.1", false],
        Integrated: ["-14.2", "LUFS · -0.2 vs target", false],
        Range: ["6.2", "LU (LRA)", false],
        // tpMax -1.41 dB over -14.2; tpNow -1.94 dB over -14.96
        "PLR / PSR": ["12.8 / 13.0", "dB · peak over loudness", false],
        "True peak": ["-6.0 / -1.9", "dBTP · max -1.4 · 1.4 dB headroom", false],
        Clips: ["0", "samples ≥ 0 dBFS", false],
        "RMS L / R": ["-20.0 / -26.0", "dBFS", false],
      },
    },
    {
      name: "edges: no momentary, a short-term just under zero, over the ceiling, K-20",
      frame: {
        lufsM: -99, maxM: -98.94, lufsS: -0.04, maxS: 0, lufsI: -12.9, lra: 0,
        truePeakL: 1, truePeakR: 0, maxTruePeak: 1.2, rmsL: 0.1, rmsR: 1, clips: 1234567,
      },
      kScale: 20,
      target: "spotify",
      // +1.58 dBTP against a -1 dBTP ceiling
      strip: ["target target--off", "Spotify", "-14 LUFS · -1 dBTP", "1.1 LU too loud · true peak over by 2.6 dB"],
      tiles: {
        Momentary: ["-inf", "LUFS · max -98.9", false],
        "Short-term": ["0.0", "LUFS · max 0.0", false],
        Integrated: ["-12.9", "LUFS · +1.1 vs target", true],
        Range: ["0.0", "LU (LRA)", false],
        "PLR / PSR": ["14.5 / 0.0", "dB · peak over loudness", false],
        "True peak": ["+0.0 / -inf", "dBTP · max +1.6 · -1.6 dB headroom", true],
        Clips: ["1,234,567", "samples ≥ 0 dBFS", true],
        "RMS L / R": ["+0.0 / +20.0", "K-20", false],
      },
    },
    {
      name: "nothing measured yet, against EBU R128",
      frame: {},
      kScale: 0,
      target: "ebu",
      strip: ["target target--off", "EBU R128", "-23 LUFS · -1 dBTP · ±1 LU", "measuring…"],
      tiles: {
        Momentary: ["-inf", "LUFS · max -inf", false],
        "Short-term": ["-inf", "LUFS · max -inf", false],
        Integrated: ["-inf", "LUFS", false],
        Range: ["0.0", "LU (LRA)", false],
        "PLR / PSR": ["-- / --", "dB · peak over loudness", false],
        "True peak": ["-inf / -inf", "dBTP · max -inf · -", false],
        Clips: ["0", "samples ≥ 0 dBFS", false],
        "RMS L / R": ["-inf / -inf", "dBFS", false],
      },
    },
    {
      name: "2.1 LU under ATSC A/85's 2 LU tolerance, K-14",
      frame: { lufsM: -25.06, maxM: -20, lufsS: -26, maxS: -24.96, lufsI: -26.1, lra: 12.36, truePeakL: 0.25, truePeakR: 0.25, maxTruePeak: 0.25, rmsL: 0.02, rmsR: 0.02 },
      kScale: 14,
      target: "atsc",
      strip: ["target target--off", "ATSC A/85", "-24 LUFS · -2 dBTP · ±2 LU", "2.1 LU too quiet"],
      tiles: {
        Momentary: ["-25.1", "LUFS · max -20.0", false],
        "Short-term": ["-26.0", "LUFS · max -25.0", false],
        Integrated: ["-26.1", "LUFS · -2.1 vs target", true],
        Range: ["12.4", "LU (LRA)", false],
        "PLR / PSR": ["14.1 / 14.0", "dB · peak over loudness", false],
        "True peak": ["-12.0 / -12.0", "dBTP · max -12.0 · 12.0 dB headroom", false],
        "RMS L / R": ["-20.0 / -20.0", "K-14", false],
      },
    },
    {
      name: "exactly 1 LU over Spotify is on target; no target has no strip",
      frame: { lufsM: -13, maxM: -13, lufsS: -13, maxS: -13, lufsI: -13, truePeakL: 0.1, truePeakR: 0.1, maxTruePeak: 0.1 },
      kScale: 0,
      target: "spotify",
      strip: ["target target--ok", "Spotify", "-14 LUFS · -1 dBTP", "on target"],
      tiles: { Integrated: ["-13.0", "LUFS · +1.0 vs target", false], "True peak": ["-20.0 / -20.0", "dBTP · max -20.0 · 20.0 dB headroom", false] },
    },
  ])("$name", ({ frame, kScale, target, strip, tiles: want }) => {
    const html = renderToStaticMarkup(<StatsView frame={meters(frame)} kScale={kScale} target={findTarget(target)} />);
    const got = tiles(html);
    for (const [label, row] of Object.entries(want)) expect([label, ...(got[label] ?? [])]).toEqual([label, ...row]);
    const [cls] = /class="(target[^"]*)"/.exec(html)?.slice(1) ?? [""];
    expect([cls, ...texts(html, "target__label"), ...texts(html, "target__spec"), ...texts(html, "target__status")]).toEqual(strip);
  });

  it("shows no strip without a target and every tile in order", () => {
    const html = renderToStaticMarkup(<StatsView frame={meters({ lufsI: -13 })} kScale={0} target={findTarget("none")} />);
    expect(html).not.toContain('class="target');
    expect(Object.keys(tiles(html))).toEqual(["Momentary", "Short-term", "Integrated", "Range", "PLR / PSR", "True peak", "Clips", "RMS L / R"]);
    expect(tiles(html).Integrated).toEqual(["-13.0", "LUFS", false]);
  });
});

describe("Phase card", () => {
  const meter = (value: number, label?: string, inactive?: boolean, inactiveText?: string) => {
    const html = renderToStaticMarkup(<CorrelationMeter value={value} label={label} inactive={inactive} inactiveText={inactiveText} />);
    return [...texts(html, "corr__label"), ...texts(html, "corr__value"), ...texts(html, "corr__verdict"), html.includes("corr--inactive")];
  };
  it.each([
    [0.87, ["Correlation", "+0.87", "In phase", false]],
    [1, ["Correlation", "+1.00", "In phase", false]],
    [0.8, ["Correlation", "+0.80", "In phase", false]],
    [0.799, ["Correlation", "+0.80", "Mostly in phase", false]], // the verdict follows the value, not its text
    [0.3, ["Correlation", "+0.30", "Mostly in phase", false]],
    [0.299, ["Correlation", "+0.30", "Wide / decorrelated", false]],
    [0.004, ["Correlation", "+0.00", "Wide / decorrelated", false]],
    [0, ["Correlation", "+0.00", "Wide / decorrelated", false]],
    [-0.004, ["Correlation", "+0.00", "Wide / decorrelated", false]],
    [-0.3, ["Correlation", "-0.30", "Wide / decorrelated", false]],
    [-0.305, ["Correlation", "-0.30", "Anti-phase - will cancel in mono", false]],
    [-1.7, ["Correlation", "-1.00", "Anti-phase - will cancel in mono", false]],
    [Number.NaN, ["Correlation", "+0.00", "Wide / decorrelated", false]],
  ])("a correlation of %f reads %j", (value, want) => {
    expect(meter(value)).toEqual(want);
  });

  it.each([
    ["peer", "Drums", true, ["Main ↔ Drums", "+0.50", "Mostly in phase", false]],
    ["peer", "", true, ["Main ↔ Ref", "+0.50", "Mostly in phase", false]],
    ["sidechain", "Drums", true, ["Main ↔ Ref", "+0.50", "Mostly in phase", false]],
    ["snapshot", "", false, ["Main ↔ Ref", "--", "a snapshot has no audio, so no phase reading", true]],
    ["none", "", false, ["Main ↔ Ref", "--", "pick a track to compare, or connect a sidechain", true]],
  ] as const)("the reference meter for a %s %j (active %s)", (source, peer, active, want) => {
    const s = source as RefSource;
    expect(meter(0.5, refCorrelationLabel(s, peer), !active, refCorrelationInactiveText(s))).toEqual(want);
  });

  it("the first meter is labelled L ↔ R; an inactive one without its text says inactive", () => {
    expect(meter(-0.25, "L ↔ R")).toEqual(["L ↔ R", "-0.25", "Wide / decorrelated", false]);
    expect(meter(0.9, "Main ↔ Ref", true)).toEqual(["Main ↔ Ref", "--", "inactive", true]);
  });

  it.each([
    // 20 log10 of the gain, one decimal, the sign always shown
    [true, true, "peer", 0.5, "-6.0 dB to match reference"],
    [true, true, "sidechain", 1.4125, "+3.0 dB to match reference"],
    [true, true, "peer", 1, "+0.0 dB to match reference"],
    [true, true, "peer", 0.891, "-1.0 dB to match reference"],
    [true, true, "peer", 1e-9, "-80.0 dB to match reference"],
    [true, false, "none", 2, "waiting for a reference"],
    [false, false, "snapshot", 2, "needs live audio; use the loudness deltas on the snapshot panel"],
    [true, true, "snapshot", 2, "+6.0 dB to match reference"],
    [false, true, "sidechain", 2, null],
  ] as const)("level match %s, active %s, %s, gain %f: %s", (on, active, source, gain, want) => {
    expect(matchText(on, active, source, gain)).toBe(want);
  });
});

describe("Depth card", () => {
  // 48 kHz, 2048-point bins of 23.4375 Hz; everything else at -200 dB, far
  // below what counts.
  const SR = 48000;
  const BLOCK = 2048;
  const BINS = BLOCK / 2 + 1;
  const spectrum = (levels: Record<number, number>, floor = -200) => {
    const a = new Float32Array(BINS).fill(floor);
    for (const [bin, db] of Object.entries(levels)) a[Number(bin)] = db;
    return a;
  };
  const bins = (hz: number) => Math.round(hz / (SR / BLOCK));
  const render = (frame: MetersEvent, over: Parameters<typeof spectrumFrame>[2] | null) =>
    renderToStaticMarkup(
      <DepthView
        model={depthModel(frame, over === null ? null : spectrumFrame(BINS, BLOCK, { sampleRate: SR, spaceBlock: BLOCK, ...over }), [])}
        onCutZone={() => {}}
      />,
    );

  it("reads the cues of Main and the reference", () => {
    // Main: 1500 Hz at -20 dB and 7500 Hz at -30 dB, the left side 6 dB over
    // the right at 1500 Hz; peak 0.5 over RMS 0.1.
    //   centroid (1500 * 0.01 + 7500 * 0.001) / 0.011 = 2045 Hz; air 10 log10(1 / 11) = -10.4 dB;
    //   width 0.05 / (0.15 + 2 * 0.0316) = 23 %; crest 14.0 dB; score 0.70: Front.
    // Reference: 375 Hz and 3000 Hz at -20 dB, both sides equal; peak 0.4 over RMS 0.2.
    //   centroid 1687.5 Hz; no air: -120 dB; width 0 %; crest 6.0 dB; score 0.41: Mid.
    const avg = spectrum({ [bins(1500)]: -20, [bins(7500)]: -30 });
    const ref = spectrum({ [bins(375)]: -20, [bins(3000)]: -20 });
    const html = render(meters({ peakL: 0.5, peakR: 0.3, rmsL: 0.05, rmsR: 0.1, refActive: true, refSource: "sidechain", refPeak: 0.4, refRms: 0.2 }), {
      avg,
      ref,
      spaceL: spectrum({ [bins(1500)]: -20, [bins(7500)]: -30 }),
      spaceR: spectrum({ [bins(1500)]: -26.0206, [bins(7500)]: -30 }),
      spaceRefL: ref,
      spaceRefR: ref,
    });
    expect(texts(html, "depth__marker")).toEqual(["Main · Front", "Ref · Mid"]);
    expect(texts(html, "cue__label")).toEqual(["Brightness", "Attack", "Width", "Air"]);
    expect(texts(html, "cue__value")).toEqual([
      "2.0 kHz · ref 1.7 kHz",
      "14.0 dB crest · ref 6.0 dB crest",
      "23% · ref 0%",
      "-10 dB >6k · ref -120 dB >6k",
    ]);
    expect(texts(html, "compete__note")).toEqual(["· main vs reference, most shared energy first"]);
  });

  it.each([
    // bin width, bin, cue text: Hz below 1000, one decimal of kHz from there
    [1, 375, "375 Hz"],
    [0.9994, 1000, "999 Hz"],
    [1, 1001, "1.0 kHz"],
    [1, 1049, "1.0 kHz"],
    [1, 1051, "1.1 kHz"],
    [1, 12000, "12.0 kHz"],
  ])("a centroid at bin width %f, bin %i reads %s", (width, bin, want) => {
    // one bin, the rest far below what counts
    const block = 48000;
    const a = new Float32Array(block / 2 + 1).fill(-200);
    a[bin] = -20;
    const html = renderToStaticMarkup(
      <DepthView
        model={depthModel(
          meters({ peakL: 0.2, rmsL: 0.1 }),
          spectrumFrame(block / 2 + 1, block, { sampleRate: width * block, avg: a, spaceBlock: block }),
          [],
        )}
        onCutZone={() => {}}
      />,
    );
    expect(texts(html, "cue__value")[0]).toBe(want);
  });

  it("ranks the competing zones and names who leads each", () => {
    // Flat levels per zone (Sub 20-60, Bass 60-250, Low-mid 250-500, Mid
    // 500-2000, Presence 2000-6000, Air 6000-20000 Hz), Main and the reference:
    const zones: [number, number, number, number][] = [
      [20, 60, -50, -50],
      [60, 250, -45, -45],
      [250, 500, -27, -30],
      [500, 2000, -31.4, -30],
      [2000, 6000, -40, -35],
      [6000, 20000, -60, -60],
    ];
    const fill = (k: 2 | 3) => {
      const a = new Float32Array(BINS).fill(-200);
      for (let i = 1; i < BINS; ++i) {
        const f = (i * SR) / BLOCK;
        const z = zones.find(([lo, hi]) => f >= lo && f < hi);
        if (z !== undefined) a[i] = z[k];
      }
      return a;
    };
    const avg = fill(2);
    const ref = fill(3);
    const html = render(meters({ peakL: 0.5, rmsL: 0.1, refActive: true, refSource: "peer", refPeer: "Keys", refPeak: 0.5, refRms: 0.1 }), {
      avg,
      ref,
      spaceL: avg,
      spaceR: avg,
      spaceRefL: ref,
      spaceRefR: ref,
    });
    // most shared energy first: the smaller of the two levels in each zone
    expect(texts(html, "compete__zone")).toEqual(["Low-mid", "Mid", "Presence", "Bass", "Sub", "Air"]);
    expect(texts(html, "compete__range")).toEqual(["250 Hz–500 Hz", "500 Hz–2.0 kHz", "2.0 kHz–6.0 kHz", "60 Hz–250 Hz", "20 Hz–60 Hz", "6.0 kHz–20.0 kHz"]);
    // within 1.5 dB: level; else the louder side by whole dB
    expect(texts(html, "compete__lead")).toEqual(["main +3 dB", "level", "ref +5 dB", "level", "level", "level"]);
    expect(html).toContain('title="Cut Low-mid on this track"');
  });

  it("without a spectrum asks for audio; without a reference asks for one", () => {
    const html = render(meters({}), null);
    expect(texts(html, "depth__empty")).toEqual(["play something to read the depth cues"]);
    expect(texts(html, "compete__note")).toEqual(["· connect a reference"]);
    expect(texts(html, "depth__marker")).toEqual([]);
    expect(texts(html, "depth__end")).toEqual(["Back", "Front"]);
  });
});
