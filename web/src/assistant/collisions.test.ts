import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { collisionAdvice, collisionFix, findCancelling, findCollisions, lowMidStack } from "./collisions";
import type { BandDynamics, MixSource } from "./mixLevels";
import { loadFixture, source, span } from "./mixTestSources";

// Dynamics that make a part short (transient 12 dB) or sustained (3 dB) in every band.
const dynamics = (transientDb: number): BandDynamics[] =>
  ["sub", "kick-bass", "low-mid", "mid", "presence", "highs", "air"].map((name) => ({
    name,
    midDb: -20,
    sideDb: -40,
    transientDb,
  }));

describe("who collides", () => {
  const atKilo = (aDb: number, bDb: number, pa = 0, pb = 0, peaks = true) => [
    source("A", { ...(peaks ? { 100: -10 } : {}), 1000: [aDb, pa] }),
    source("B", { ...(peaks ? { 5000: -10 } : {}), 1000: [bDb, pb] }),
  ];
  it.each([
    ["within 15 dB of its own peak", atKilo(-24.9, -24.9), 1],
    ["more than 15 dB under its own peak", atKilo(-25.1, -24.9), 0],
    ["within 6 dB of the loudest", atKilo(-10, -15.9, 0, 0, false), 1],
    ["more than 6 dB under the loudest", atKilo(-10, -16.1, 0, 0, false), 0],
    ["0.34 apart", atKilo(-10, -10, -0.17, 0.17, false), 1],
    ["0.36 apart", atKilo(-10, -10, -0.18, 0.18, false), 0],
    ["at -0.5 and +0.5", atKilo(-10, -10, -0.5, 0.5, false), 0],
  ])("two parts %s: %s collision(s)", (_, sources, count) => {
    expect(findCollisions(sources)).toHaveLength(count);
  });

  it("puts parts at -0.1 and +0.1 in the centre", () => {
    const [c] = findCollisions([source("A", { 250: [-10, -0.1] }), source("B", { 250: [-10, 0.1] })]);
    expect(c.position).toBe("centre");
    expect(c.who).toEqual(["A", "B"]);
  });

  it("makes one range of 200-315 Hz with the severity of its three cells", () => {
    const c = findCollisions([source("Pad", span(200, 315, -10)), source("Keys", span(200, 315, -10))]);
    expect(c).toEqual([
      {
        from: "200 Hz",
        to: "315 Hz",
        lo_hz: 178,
        hi_hz: 354,
        position: "centre",
        who: ["Keys", "Pad"],
        severity: 6,
        advice:
          "Mud zone: Keys and Pad both hold 178 Hz-354 Hz. Cut 2-3 dB there on the one that matters less (pads, guitars, keys before vocals and bass), or high-pass it higher.",
      },
    ]);
  });

  it("lets the level spread lower a cell's severity and sorts by severity", () => {
    const c = findCollisions([
      source("A", { 1000: -10, 4000: -10 }),
      source("B", { 1000: -13, 4000: -10 }),
    ]);
    expect(c.map((x) => [x.from, x.severity])).toEqual([
      ["4 kHz", 2],
      ["1 kHz", 1.5],
    ]);
  });

  it("leaves out the bus and the outer group of a part that takes part", () => {
    const sources = [
      source("Master", span(200, 315, -5), { bus: true }),
      source("G - Drums", span(200, 315, -10)),
      source("G - Drums LOW", span(200, 315, -10)),
      source("Bass", span(200, 315, -10)),
    ];
    expect(findCollisions(sources).map((c) => c.who)).toEqual([["Bass", "G - Drums LOW"]]);
    expect(findCollisions(sources.slice(1, 3))).toEqual([]);
  });

  it("keeps a second instance of a name (Bass and Bass 2) in the collision", () => {
    const c = findCollisions(loadFixture("mend_inner_group").sources);
    expect(c.map((x) => [x.from, x.to, x.who])).toEqual([["40 Hz", "2 kHz", ["Bass", "Bass 2"]]]);
  });

  it("extends each of two clusters at the same centres into its own range", () => {
    const c = findCollisions(loadFixture("mend_two_clusters").sources);
    expect(c.map((x) => [x.from, x.to, x.position, x.who, x.severity])).toEqual([
      ["200 Hz", "315 Hz", "hard left", ["Gtr L1", "Gtr L2"], 6],
      ["200 Hz", "315 Hz", "hard right", ["Gtr R1", "Gtr R2"], 6],
    ]);
  });

  it("does not depend on the order of the sources", () => {
    const centre = fc.constantFrom(160, 200, 250, 315, 400, 500, 630);
    const part = fc.record({
      levels: fc.dictionary(centre.map(String), fc.integer({ min: -400, max: -50 }).map((x) => x / 10)),
      p: fc.integer({ min: -10, max: 10 }).map((x) => x / 10),
      transient: fc.option(fc.constantFrom(3, 7, 12), { nil: undefined }),
      hero: fc.boolean(),
    });
    const band = loadFixture("band").sources;
    fc.assert(
      fc.property(fc.array(part, { minLength: 2, maxLength: 6 }), fc.infiniteStream(fc.nat()), (parts, order) => {
        const sources: MixSource[] = parts.map((x, i) => {
          const s = source(`P${i}`, Object.fromEntries(Object.entries(x.levels).map(([hz, db]) => [Number(hz), db])), {
            p: x.p,
            hero: x.hero,
          });
          if (x.transient !== undefined) s.dynamics = dynamics(x.transient);
          return s;
        });
        const all = [...sources, ...band];
        const shuffled = [...all];
        for (let i = shuffled.length - 1; i > 0; --i) {
          const j = order.next().value % (i + 1);
          [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
        }
        expect(findCollisions(shuffled)).toEqual(findCollisions(all));
      }),
      { numRuns: 60 },
    );
  });
});

describe("the fix for a collision", () => {
  const low = (name: string, transientDb: number, hero = false) =>
    source(name, span(63, 100, -10), { dynamics: dynamics(transientDb), hero });
  const fixOf = (a: MixSource, b: MixSource) => findCollisions([a, b])[0];

  it("ducks the sustained part from the short one", () => {
    const c = fixOf(low("Kick", 12), low("Bass", 3));
    expect(c.fix).toBe("duck");
    expect(c.characters).toEqual({ Bass: "sustained", Kick: "short" });
    expect(c.advice).toBe(
      "Kick is short and Bass sustained in 56 Hz-112 Hz: duck Bass from Kick (a sidechain keyed from Kick, fast attack, release with the groove, a few dB) so it gives way only on the hits. An EQ cut would thin Bass all the time to fix a moment.",
    );
    expect(fixOf(low("Kick", 12), low("Bass", 3, true)).advice).toMatch(/ Bass is the hero: duck it lightly, or cut Kick instead\.$/);
    expect(fixOf(low("Kick", 12, true), low("Bass", 3)).advice).not.toContain("hero");
  });

  it("mirror-EQs two sustained parts with the hero as the lead", () => {
    expect(fixOf(low("Keys", 3), low("Pad", 3, true))).toMatchObject({
      fix: "mirror_eq",
      advice:
        "Both sustain in 56 Hz-112 Hz: mirror-EQ them, a 2-3 dB bell cut on Keys where Pad peaks and, if it needs it, a small lift on Pad there; or pan them apart. Pad is the hero and keeps the space.",
    });
    expect(fixOf(low("Keys", 7), low("Pad", 3)).advice).toMatch(/^Both sustain in 56 Hz-112 Hz: mirror-EQ them, a 2-3 dB bell cut on Pad where Keys peaks/);
  });

  it("asks two short parts to share the hit, the hero keeping it", () => {
    expect(fixOf(low("Clap", 12), low("Snare", 12, true))).toMatchObject({
      fix: "timing",
      advice:
        "Both hit in 56 Hz-112 Hz: Snare and Clap share the transient. Let one own it: shorten or tune Clap, move it off the hit (a few ms, or another step), or cut Clap there.",
    });
  });

  it("falls back to general advice when a character is unknown", () => {
    const quiet = low("Pad", 3);
    quiet.dynamics = quiet.dynamics!.map((d) => ({ ...d, midDb: -80 }));
    const c = fixOf(low("Kick", 12), quiet);
    expect(c.fix).toBeUndefined();
    expect(c.characters).toBeUndefined();
    expect(c.advice).toBe(collisionAdvice(56, 112, ["Kick", "Pad"]));
    expect(collisionFix(56, 112, low("Kick", 12), source("Bass", {}))).toBeNull();
  });

  it.each([
    [56, 112, "A and B share the low end: let the kick own its punch (around 50-80 Hz) and the bass the body, or sidechain the bass to the kick (fast, 2-4 dB)."],
    [100, 200, "Mud zone: A and B both hold 100 Hz-200 Hz. Cut 2-3 dB there on the one that matters less (pads, guitars, keys before vocals and bass), or high-pass it higher."],
    [1000, 2000, "A and B mask each other in the mids (1 kHz-2 kHz): pan them apart, or a bell cut on the supporting part where the lead is strongest."],
    [3000, 5000, "Presence clash (3 kHz-5 kHz): A and B fight for the same bite. A dynamic EQ dip on the supporting part keyed from the lead, or pan them apart."],
    [8000, 9000, "A and B share the air (8 kHz-9 kHz): shelf the highs down on the one that should sit behind."],
  ])("general advice for %s-%s Hz", (lo, hi, advice) => {
    expect(collisionAdvice(lo, hi, ["A", "B", "C"])).toBe(advice);
  });
});

describe("low-mid stacking", () => {
  const heavy = (name: string, lowMid: number) => source(name, { 1000: -10, ...span(200, 400, lowMid) });
  it("needs three parts with their low mids within 8 dB of their peak", () => {
    expect(lowMidStack([heavy("Pad", -17.9), heavy("Keys", -17.9), heavy("Gtr", -17.9)])).toEqual({
      tracks: ["Pad", "Keys", "Gtr"],
      verdict:
        "3 tracks put their weight in 200-400 Hz (Pad, Keys, Gtr). Pick the one or two that own it (bass, the main chord part) and cut or high-pass the rest there; 2 dB each across three parts clears more than 6 dB on one.",
    });
    expect(lowMidStack([heavy("Pad", -17.9), heavy("Keys", -17.9), heavy("Gtr", -18.1)])).toBeNull();
  });

  it("does not count the bus or an outer group twice", () => {
    expect(lowMidStack([heavy("Pad", -12), heavy("Keys", -12), { ...heavy("Master", -12), bus: true }])).toBeNull();
    expect(lowMidStack([heavy("Keys", -12), heavy("Keys:Rhodes", -12), heavy("Pad", -12)])).toBeNull();
    expect(lowMidStack([])).toBeNull();
  });
});

describe("cancelling", () => {
  const sub = (name: string, db: number, fields: Partial<MixSource> = {}) => source(name, { 40: db, 1000: -30 }, fields);
  const sum = (a: number, b: number) => 10 * Math.log10(10 ** (a / 10) + 10 ** (b / 10));

  it.each([
    ["4.1 dB short", -20, -20, 4.1, 1],
    ["3.9 dB short", -20, -20, 3.9, 0],
    ["with the bass 9.9 dB under the kick", -20, -29.9, 5, 1],
    ["with the bass 10.1 dB under the kick", -20, -30.1, 5, 0],
  ])("a bus %s", (_, kick, bass, short, count) => {
    const bus = sub("Master", sum(kick, bass) - short, { bus: true });
    expect(findCancelling([bus, sub("Kick", kick), sub("Bass", bass)])).toHaveLength(count);
  });

  it("says what cancels, and that faders were not read", () => {
    const bus = sub("Master", sum(-20, -20) - 6, { bus: true });
    const found = findCancelling([bus, sub("Kick", -20, { faderDb: 0 }), sub("Bass", -20)]);
    expect(found).toEqual([
      {
        group: "Master",
        parts: ["Kick", "Bass"],
        band: "sub",
        deficit_db: 6,
        verdict:
          "Master has 6.0 dB less sub than Kick and Bass add up to: they cancel there (a kick against a sub out of phase, a flipped layer, a parallel path with a different filter). Line the sub up with the kick (random phase off on the sub's oscillator, retrigger on), try a polarity flip on one (Utility Invert), and confirm with mix_contribution. EQ cannot fix it. (Some parts were read before their faders: a part pulled down on its fader reads louder than it plays.)",
      },
    ]);
    const faded = findCancelling([bus, sub("Kick", -17, { faderDb: -3 }), sub("Bass", -17, { faderDb: -3 })]);
    expect(faded[0].verdict).toMatch(/EQ cannot fix it\.$/);
    expect(findCancelling([bus, sub("Kick", -20), sub("Bass", -20)], 7)).toEqual([]);
  });

  it("reads a group against its inner tracks, largest deficit first", () => {
    const found = findCancelling([
      sub("Master", sum(-20, -20) - 5, { bus: true }),
      sub("Drums", sum(-20, -20) - 9),
      sub("Drums Kick", -20),
      sub("Drums Sub", -20),
      sub("Bass", -60),
    ]);
    expect(found.map((f) => [f.group, f.parts, f.deficit_db])).toEqual([
      ["Drums", ["Drums Kick", "Drums Sub"], 9],
      ["Master", ["Drums Kick", "Drums Sub"], 5],
    ]);
  });
});
