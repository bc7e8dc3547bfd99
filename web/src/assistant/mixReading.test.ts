import { describe, expect, it } from "vitest";
import { readInfrasonic, readPart, readPartDepth, readWidth } from "./mixReading";
import type { BandDynamics, MixSource } from "./mixLevels";
import { loadFixture, source, span } from "./mixTestSources";

const mudSource = (excess: number) =>
  source("Pad", { 100: -30, 125: -30, 160: -30, 630: -30, 800: -30, 1000: -30, ...span(200, 500, -30 + excess) });

describe("mud", () => {
  it.each([
    [1.9, "Clear in the low mids."],
    [2.1, "A little full around 200 Hz (+2.1 dB); fine alone, watch it when other parts stack there."],
    [3.9, "A little full around 200 Hz (+3.9 dB); fine alone, watch it when other parts stack there."],
    [
      4.1,
      "Muddy: the low mids sit 4.1 dB over their neighbours, most at 200 Hz. Solo that band in Orvelline to hear it, then a 2-3 dB bell cut there (Q about 1.5), or a high-pass if the part needs no low end.",
    ],
  ])("excess %s dB", (excess, verdict) => {
    expect(readPart(mudSource(excess)).mud).toEqual({ excessDb: excess, at: "200 Hz", verdict });
  });

  it("names the loudest low-mid third", () => {
    const s = mudSource(5);
    s.thirds.find((t) => t.hz === 315)!.db += 1;
    expect(readPart(s).mud!.at).toBe("315 Hz");
  });
});

describe("harshness", () => {
  const harshSource = (forward: number, level: number, crest: number) =>
    source("Vox", { ...span(630, 1250, -30), ...span(2500, 6300, -30 + forward) }, {
      harsh: { crest3k: crest, crest7k: crest - 3, level3k: level - 5, level7k: level },
    });
  const spike = (crest: string, forward: string) =>
    `Upper mids spike in the attacks (crest ${crest} dB, ${forward} dB over the mids): tame the transients (a fast compressor or a transient shaper), not an EQ cut.`;
  const steady = (forward: string) =>
    `Upper mids are steady and forward (${forward} dB over the mids): tonal harshness, a bell cut around 3-5 kHz or a dynamic EQ.`;
  it.each([
    [1.9, -40, 12, null],
    [2.1, -40, 12, spike("12.0", "2.1")],
    [4, -60.1, 12, null],
    [4, -59.9, 12, spike("12.0", "4.0")],
    [4, -40, 9.9, steady("4.0")],
    [4, -40, 10.1, spike("10.1", "4.0")],
  ])("forward %s dB, level %s dB, crest %s dB", (forward, level, crest, verdict) => {
    const harsh = readPart(harshSource(forward, level, crest)).harsh;
    expect(harsh?.verdict ?? null).toBe(verdict);
  });

  it("needs the harshness values", () => {
    const s = harshSource(6, -40, 12);
    delete s.harsh;
    expect(readPart(s).harsh).toBeNull();
  });
});

describe("phase", () => {
  const withPhase = (correlation: number, momentary?: number) =>
    source("Pad", span(100, 8000, -30), { correlation, lufs: { momentary, short: -20 } });
  const between =
    "Read between phrases (momentary 6 dB under short-term): that is the tails, reverb and ping-pong echoes, not the part. Read it again while it plays before changing anything.";
  const wide = "Very wide: it will thin out in mono. Narrow it or keep it off the centre parts.";
  const flipped = "Out of phase: L and R cancel in mono. Check polarity, a stereo widener or a mis-aligned double.";
  it.each([
    [0.21, undefined, "Mono-safe.", false],
    [0.19, undefined, wide, false],
    [-0.19, undefined, wide, false],
    [-0.21, undefined, flipped, false],
    [0.19, -26.1, between, true],
    [0.19, -25.9, wide, false],
    [-0.5, -26.1, between, true],
    [0.21, -30, "Mono-safe.", false],
  ])("correlation %s, momentary %s", (correlation, momentary, verdict, betweenPhrases) => {
    expect(readPart(withPhase(correlation, momentary)).phase).toEqual({
      correlation,
      verdict,
      between_phrases: betweenPhrases,
    });
  });

  it("reads no phase without a correlation", () => {
    expect(readPart(source("x", span(100, 8000, -30))).phase).toBeNull();
  });
});

describe("low-end width", () => {
  it.each([
    [0.24, "Low end centred."],
    [
      0.26,
      "The low end is off-centre or wide: mono it below about 120 Hz (Utility Bass Mono) so it hits the same in every system.",
    ],
  ])("a spread of %s", (p, verdict) => {
    const s = source("Bass", { ...span(40, 125, -20, -p), 1000: -40 });
    expect(readPart(s).lowWidth).toEqual({ spread: p, verdict });
  });

  it("reads only the thirds from 40 Hz up to below 150 Hz that have sound", () => {
    const s = source("Bass", { 31.5: [-20, 1], 40: [-20, 0.1], 63: [-75, 1], 150: [-20, 1] });
    expect(readPart(s).lowWidth!.spread).toBeCloseTo(0.1, 10);
    expect(readPart(source("Hats", span(2000, 12500, -20))).lowWidth).toBeNull();
  });
});

describe("width per band", () => {
  const dyn = (entries: [string, number, number, number?][]): BandDynamics[] =>
    entries.map(([name, midDb, sideDb, correlation]) => ({ name, midDb, sideDb, correlation, transientDb: 6 }));
  const widthOf = (entries: [string, number, number, number?][]) =>
    readWidth({ ...source("Part", span(40, 16000, -30)), dynamics: dyn(entries) });
  const lowVerdict = (how: string, bands: string) =>
    `Not mono in the low end: the side is ${how} in the ${bands}. Mono it below about 100-120 Hz (Utility Bass Mono) and keep the width above, where it can be heard: a fully mono bass loses its upper width too.`;

  it.each([
    [-12.1, null],
    [-11.9, lowVerdict("only 12 dB under the mid", "sub")],
    [-0.6, lowVerdict("only 1 dB under the mid", "sub")],
    // The side over the mid is said so, not "under" it.
    [0.3, lowVerdict("level with the mid", "sub")],
    [2, lowVerdict("2 dB over the mid", "sub")],
  ])("low-end side minus mid %s dB", (gap, verdict) => {
    const w = widthOf([["sub", -20, -20 + gap]]);
    expect(w!.verdicts[0] ?? null).toBe(verdict);
  });

  it("names both low bands and the largest side of them", () => {
    const w = widthOf([
      ["sub", -20, -30],
      ["kick-bass", -20, -25],
    ]);
    expect(w!.verdicts).toEqual([lowVerdict("only 5 dB under the mid", "sub and kick-bass")]);
  });

  it.each([
    [-0.1, []],
    [
      0,
      [
        "Side at or over mid in the mid: that band thins out in mono (up to 3.0 dB). Narrow it there (a mid/side EQ, less widener) and check in mono.",
      ],
    ],
  ])("upper band side minus mid %s dB", (gap, verdicts) => {
    expect(widthOf([["mid", -20, -20 + gap]])!.verdicts).toEqual(verdicts);
  });

  it("joins several bands and takes the largest mono loss", () => {
    const w = widthOf([
      ["mid", -20, -20],
      ["presence", -22, -19],
    ]);
    expect(w!.verdicts).toEqual([
      "Side at or over mid in the mid, presence: those bands thin out in mono (up to 4.8 dB). Narrow it there (a mid/side EQ, less widener) and check in mono.",
    ]);
    expect(w!.bands).toEqual([
      { band: "mid", side_minus_mid_db: 0, mono_loss_db: 3 },
      { band: "presence", side_minus_mid_db: 3, mono_loss_db: 4.8 },
    ]);
  });

  it.each([
    [-0.19, []],
    [
      -0.21,
      ["Out of phase in the mid (correlation -0.21): it cancels there in mono. A widener, a mis-aligned double or a flipped side."],
    ],
  ])("a band correlation of %s", (c, verdicts) => {
    expect(widthOf([["mid", -20, -40, c]])!.verdicts).toEqual(verdicts);
  });

  it("keeps bands that count and lie within 24 dB of the loudest", () => {
    const w = widthOf([
      ["sub", -79.9, -100],
      ["mid", -20, -100],
      ["air", -44.1, -100],
      ["highs", -43.9, -100],
    ]);
    expect(w!.bands.map((b) => b.band)).toEqual(["mid", "highs"]);
    expect(widthOf([["mid", -80, -10]])).toBeUndefined();
  });

  it("reads the side levels of the thirds without dynamics, a missing side as no power", () => {
    const s = source("Pad", {}, {});
    s.thirds = s.thirds.map((t) => (t.hz >= 400 && t.hz < 1500 ? { ...t, db: -20, s: -20 } : t));
    s.thirds.find((t) => t.hz === 100)!.db = -20;
    const w = readWidth(s)!;
    expect(w.bands).toEqual([
      { band: "kick-bass", side_minus_mid_db: -114, mono_loss_db: 0 },
      { band: "mid", side_minus_mid_db: 0, mono_loss_db: 3 },
    ]);
    expect(readWidth(source("Mono", span(40, 16000, -20)))).toBeUndefined();
  });
});

describe("energy under 30 Hz", () => {
  const infra = (under: number, ref: number) => readInfrasonic(source("Kick", { 20: under, 40: ref, 1000: -20 }));
  const verdict = (v: string) =>
    `Energy under 30 Hz about as strong as 40-63 Hz (${v} dB): little of it is heard and it eats the limiter. A gentle high-pass at 20-25 Hz, 12 dB/oct on a kick or bass (steeper cuts smear the transient), and check the sub's tuning and distortion first.`;
  it.each([
    [-70.1, -70.1, undefined],
    [-69.9, -69.9, verdict("0.0")],
    [-69.9, -70.1, undefined],
    [-33.1, -30, undefined],
    [-32.9, -30, verdict("-2.9")],
    [-28, -30, verdict("+2.0")],
  ])("under %s dB against %s dB", (under, ref, v) => {
    expect(infra(under, ref)?.verdict).toBe(v);
  });

  it("sums 20 and 25 Hz against 40 to 63 Hz", () => {
    const r = readInfrasonic(source("Kick", { 20: -30, 25: -30, 40: -30, 50: -30, 63: -30, 80: 0 }));
    expect(r!.excessDb).toBe(-1.8);
  });
});

describe("depth", () => {
  // One third: the level's centre, width and air are fixed; the crest moves the attack cue.
  const one = (hz: number, crest: number, p = 0): MixSource => ({
    name: "x",
    thirds: [{ hz, db: -20, l: -20 + 20 * Math.log10(1 - p), r: -20 + 20 * Math.log10(1 + p) }],
    crestDb: crest,
  });
  it.each([
    [one(400, 12.12), "back"],
    [one(400, 12.36), "middle"],
    [one(8000, 6, 0.318), "middle"],
    [one(8000, 6, 0.306), "front"],
  ])("place %#", (s, place) => expect(readPartDepth(s).place).toBe(place));

  it("gives the cues with their texts and scores", () => {
    const d = readPartDepth(one(8000, 12, 0.3));
    expect(d.score).toBe(0.75);
    expect(d.cues).toEqual([
      { cue: "brightness", value: "8 kHz", score: 1 },
      { cue: "attack", value: "12.0 dB crest", score: 0.5 },
      { cue: "width", value: "30%", score: 0.5 },
      { cue: "air", value: "0 dB above 6 kHz", score: 1 },
    ]);
    expect(Object.keys(d)).toEqual(["score", "place", "cues", "move"]);
    expect(Object.keys(d.move)).toEqual(["back", "front"]);
  });

  it("reads nothing as centre, no air and no crest", () => {
    const d = readPartDepth({ name: "x", thirds: [] });
    expect(d.cues.map((c) => c.value)).toEqual(["0 Hz", "0.0 dB crest", "0%", "-100 dB above 6 kHz"]);
    expect(d.score).toBe(0.25);
  });
});

describe("a part's reading", () => {
  it("keeps its keys in order and leaves out what does not apply", () => {
    const band = loadFixture("band");
    const vocal = readPart(band.sources.find((s) => s.name === "Vocal")!);
    expect(Object.keys(vocal)).toEqual(["name", "silent", "mud", "harsh", "phase", "lowWidth", "depth", "width", "character"]);
    const kick = readPart(band.sources.find((s) => s.name === "Drums - Kick")!);
    expect(Object.keys(kick)).toEqual([
      "name",
      "silent",
      "mud",
      "harsh",
      "phase",
      "lowWidth",
      "depth",
      "width",
      "character",
      "infrasonic",
    ]);
    expect(kick.character).toEqual({ sub: "short", "kick-bass": "short", "low-mid": "short", mid: "mixed", presence: "mixed", highs: "mixed" });
  });

  it("reads a silent part as silent with nothing else", () => {
    expect(readPart(source("Quiet", span(20, 20000, -70), { correlation: -1, crestDb: 3 }))).toEqual({
      name: "Quiet",
      silent: true,
      mud: null,
      harsh: null,
      phase: null,
      lowWidth: null,
      depth: null,
    });
  });

  it("takes numbers that are not finite as absent and never throws", () => {
    const s = source("Odd", span(100, 8000, -30), { correlation: NaN, crestDb: Infinity, lufs: { momentary: NaN, short: -10 } });
    s.thirds[10] = { hz: 200, db: NaN, l: NaN, r: 0 };
    s.thirds[11] = { hz: NaN, db: -10, l: -10, r: -10 };
    const r = readPart(s);
    expect(r.phase).toBeNull();
    expect(r.depth!.cues[1].value).toBe("0.0 dB crest");
    expect(readPart({ name: "Empty", thirds: [] }).silent).toBe(true);
    expect(() => readPart({} as MixSource)).not.toThrow();
    expect(() => readPart({ name: "x", thirds: [null, 3, "a"] } as unknown as MixSource)).not.toThrow();
  });
});
