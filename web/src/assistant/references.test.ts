import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { thirdOctaves, type MixSource } from "./mixLevels";
import { loadFixture, shifted, source, span } from "./mixTestSources";
import { compareSources, corridorSource, masteredNote, planTarget, referenceCorridor, targetRegions } from "./references";

const flat = (name: string, fields: Partial<MixSource> = {}) => source(name, span(20, 20000, -20), fields);

// A mix d dB over a flat target over lo..hi Hz, the rest of 100 Hz-8 kHz
// lowered so the level match leaves the region's delta at d.
function heavyIn(lo: number, hi: number, d: number, fields: Partial<MixSource> = {}): MixSource {
  const matched = thirdOctaves.filter((c) => c >= 100 && c <= 8000);
  const inside = matched.filter((c) => c >= lo && c <= hi).length;
  const levels: Record<number, number> = {};
  for (const c of thirdOctaves) {
    if (c >= lo && c <= hi) levels[c] = -20 + d;
    else if (c >= 100 && c <= 8000) levels[c] = -20 - (d * inside) / (matched.length - inside);
    else levels[c] = -20;
  }
  return source("Mix", levels, { bus: true, ...fields });
}

const target = flat("Target");
const carriers = [source("Pad", span(160, 500, -25)), source("Keys", span(160, 500, -28)), source("Master 2", span(160, 500, -10), { bus: true })];

describe("comparing two sources", () => {
  it("matches the levels and lists the largest differences", () => {
    const mine = source("Mix", { ...span(20, 20000, -14), 63: -8, 8000: -18, 12500: -9.5 });
    const ref = flat("Ref");
    const c = compareSources(mine, ref);
    expect(c.offsetDb).toBe(5.8);
    expect(c.differences).toHaveLength(28);
    expect(c.differences[0]).toEqual({ band: "32 Hz", deltaDb: 0.2 });
    expect(c.summary).toEqual(["63 Hz: +6.2 dB against Ref", "13 kHz: +4.7 dB against Ref", "8 kHz: -3.8 dB against Ref"]);
    expect(Object.keys(c)).toEqual(["offsetDb", "differences", "summary"]);
  });

  it("keeps at most six differences in the summary", () => {
    const mine = source("Mix", { ...span(20, 20000, -20), ...span(31.5, 250, -10) });
    expect(compareSources(mine, flat("Ref")).summary).toHaveLength(6);
  });

  it("gives no difference where the reference lacks the centre", () => {
    const f = loadFixture("mend_missing_centre");
    const c = compareSources(f.sources[0], f.references![0]);
    const bands = c.differences.map((d) => d.band);
    expect(bands).not.toContain("8 kHz");
    expect(bands).not.toContain("10 kHz");
    expect(bands).toContain("6.3 kHz");
    expect(c.summary).toEqual([]);
  });

  it("reads a source against itself shifted by c as offset c and no differences", () => {
    const band = loadFixture("band").sources;
    fc.assert(
      fc.property(fc.constantFrom(...band), fc.integer({ min: -300, max: 300 }), (s, tenths) => {
        const c = compareSources(shifted(s, tenths / 10), s);
        expect(c.offsetDb).toBe(tenths / 10);
        expect(c.differences.every((d) => d.deltaDb === 0)).toBe(true);
        expect(c.summary).toEqual([]);
      }),
    );
  });
});

describe("planning toward a target", () => {
  const lowMids = (d: number, parts = carriers, maxStep?: number) =>
    planTarget(heavyIn(160, 500, d), target, parts, maxStep).moves.filter((m) => m.region === "low mids");
  it.each([
    [1.4, []],
    [1.6, [-1]],
    [2, [-1]],
    [2.1, [-1.5]],
    [2.9, [-1.5]],
    [3, [-2]],
    [5, [-2.5]],
    [0.8, []],
    [-1.4, []],
    [-2.1, [1.5]],
  ])("low mids %s dB off plan %j", (d, steps) => {
    expect(lowMids(d).map((m) => m.step_db)).toEqual(steps);
  });

  it("never lifts more than 2 dB, whatever the largest step", () => {
    expect(lowMids(-5, carriers, 4).map((m) => m.step_db)).toEqual([2]);
    expect(lowMids(5, carriers, 4).map((m) => m.step_db)).toEqual([-3]);
  });

  it("plans on the part carrying most of the region", () => {
    expect(lowMids(2)).toEqual([
      {
        region: "low mids",
        track: "Pad",
        band: 3,
        type: "bell",
        hz: 290,
        q: 1,
        step_db: -1,
        why: "The mix has 2.0 dB more low mids than Target; Pad carries most of it.",
      },
    ]);
    expect(lowMids(-2)[0].why).toBe(
      "The mix has 2.0 dB less low mids than Target; a small lift on Pad, which carries most of it (or cut what masks it).",
    );
    expect(lowMids(2, [])).toEqual([]);
  });

  it("keeps the low parts out of the upper regions while others can carry them", () => {
    const parts = [source("808 SUB", span(2500, 6300, -5)), source("Vox", span(2500, 6300, -20))];
    const moves = planTarget(heavyIn(2500, 6300, 3), target, parts).moves;
    expect(moves.map((m) => [m.region, m.track, m.hz, m.type])).toEqual([["presence", "Vox", 3783, "bell"]]);
    const only = planTarget(heavyIn(2500, 6300, 3), target, parts.slice(0, 1)).moves;
    expect(only.map((m) => m.track)).toEqual(["808 SUB"]);
    expect(planTarget(heavyIn(8000, 16000, -3), target, [source("Hats", span(8000, 16000, -20))]).moves[0]).toMatchObject({
      hz: 10500,
      type: "high_shelf",
      q: 0.7,
      band: 6,
    });
    expect(planTarget(heavyIn(31.5, 125, 3), target, [source("Kick", span(31.5, 125, -20))]).moves[0].hz).toBe(70);
    expect(planTarget(heavyIn(630, 2000, 3), target, [source("Gtr", span(630, 2000, -20))]).moves[0].hz).toBe(1133);
  });

  it("lists every region and the distance over 40 Hz-16 kHz", () => {
    const plan = planTarget(heavyIn(160, 500, 2), target, carriers);
    expect(plan.regions.map((r) => r.region)).toEqual(targetRegions.map((r) => r.region));
    expect(plan.regions[1]).toEqual({ region: "low mids", delta_db: 2 });
    const mids = -(2 * 6) / 14;
    const expected = Math.sqrt((6 * 4 + 14 * Number(mids.toFixed(1)) ** 2) / 27);
    expect(plan.distance_db).toBe(Number(expected.toFixed(2)));
    expect(Object.keys(plan)).toEqual(["distance_db", "regions", "moves", "notes"]);
  });

  it("notes loudness, mastering and width", () => {
    const mix = heavyIn(160, 500, 0, { lufs: { short: -12.04 }, crestDb: 12, correlation: 0.3 });
    const ref = flat("Ref", { lufs: { short: -9 }, crestDb: 7.9, correlation: 0.46 });
    expect(planTarget(mix, ref).notes).toEqual([
      "Loudness: the mix runs 3.0 LU quieter short-term than Ref (-12.0 vs -9.0 LUFS). Match at the limiter, not the faders, before judging tone.",
      "The references are mastered (crest 7.9 dB against the mix's 12.0 dB): put a limiter on the mix while comparing (bypass it after), or the low end and transients read stronger than they will be.",
      "Width: the mix is wider than Ref (correlation 0.30 vs 0.46): narrow the widest parts or mono more of the low mids.",
    ]);
    const close = planTarget(
      heavyIn(160, 500, 0, { lufs: { short: -9.1 }, crestDb: 11.8, correlation: 0.8 }),
      flat("Ref", { lufs: { short: -9 }, crestDb: 7.9, correlation: 0.64 }),
    );
    expect(close.notes).toEqual([
      "Width: the mix is narrower than Ref (correlation 0.80 vs 0.64): widen pads and effects returns, keep kick, bass and lead centred.",
    ]);
    expect(planTarget(heavyIn(160, 500, 0, { lufs: { short: NaN } }), flat("Ref", { lufs: { short: -30 } })).notes).toEqual([]);
  });

  it("plans nothing toward the mix itself", () => {
    const band = loadFixture("band").sources;
    fc.assert(
      fc.property(fc.constantFrom(...band), (s) => {
        const plan = planTarget(s, s, band);
        expect(plan.moves).toEqual([]);
        expect(plan.notes).toEqual([]);
        expect(plan.distance_db).toBe(0);
      }),
    );
  });
});

describe("mastered references", () => {
  it.each([
    [11.9, [8, 0, -1], null],
    [12.1, [8, NaN], "The references are mastered (crest 8.0 dB against the mix's 12.1 dB): put a limiter on the mix while comparing (bypass it after), or the low end and transients read stronger than they will be."],
    [12, [0], null],
    [undefined, [6], null],
  ])("mix crest %s against %j", (mixCrest, crests, note) => {
    const refs = crests.map((c, i) => flat(`R${i}`, { crestDb: c }));
    expect(masteredNote(flat("Mix", { crestDb: mixCrest }), refs)).toBe(note);
  });
});

describe("the corridor", () => {
  it("is one reference's level-matched level, 1 dB either side", () => {
    const ref = flat("Ref");
    // Outside 100 Hz-8 kHz, so the level match stays at 10 dB.
    const mix = source("Mix", { ...span(20, 20000, -10), 40: -8.8, 50: -8.6, 63: -9.1, 12500: -11.5 });
    const c = referenceCorridor(mix, [ref]);
    expect(c.outside).toEqual([
      { from: "13 kHz", to: "13 kHz", by_db: -0.5, verdict: "13 kHz-13 kHz sits 0.5 dB below every reference." },
      { from: "40 Hz", to: "50 Hz", by_db: 0.3, verdict: "40 Hz-50 Hz sits 0.3 dB above every reference." },
    ]);
    expect(c.closest).toBe("Ref");
    expect(c.summary).toBe(
      `Closest to Ref (${c.references[0].distance_db.toFixed(2)} dB from it). 13 kHz-13 kHz sits 0.5 dB below every reference. 40 Hz-50 Hz sits 0.3 dB above every reference.`,
    );
  });

  it("gets nothing from a reference where it lacks the centre", () => {
    const wide = source("Wide", { ...span(20, 20000, -20), 1000: -30 });
    const gappy = flat("Gappy");
    gappy.thirds = gappy.thirds.filter((t) => t.hz !== 1000);
    const mix = source("Mix", { ...span(20, 20000, -20), 1000: -35 });
    const c = referenceCorridor(mix, [gappy, wide]);
    // Only Wide holds 1 kHz: -30 with its offset of -0.25 dB, and 1 dB below that.
    expect(c.outside.map((o) => [o.from, o.to, o.by_db])).toEqual([["1 kHz", "1 kHz", -3.8]]);
    const avg = corridorSource(mix, [gappy, wide]);
    expect(avg.name).toBe("the 2 references");
    expect(avg.thirds.find((t) => t.hz === 1000)!.db).toBeCloseTo(-30.25, 12);
    expect(avg.thirds.find((t) => t.hz === 500)!.db).toBeCloseTo(-20.5, 12);
  });

  it("joins neighbouring centres on one side into one range and ranks references by distance", () => {
    const mix = source("Mix", { ...span(20, 20000, -20), ...span(63, 125, -14) });
    const near = flat("Near");
    const far = source("Far", { ...span(20, 20000, -20), ...span(2000, 8000, -26) });
    const c = referenceCorridor(mix, [far, near]);
    expect(c.references.map((r) => r.name)).toEqual(["Near", "Far"]);
    expect(c.outside[0]).toMatchObject({ from: "63 Hz", to: "125 Hz" });
    expect(c.summary.startsWith(`Closest to Near (${c.references[0].distance_db.toFixed(2)} dB from it; furthest from Far, ${c.references[1].distance_db.toFixed(2)} dB).`)).toBe(true);
    expect(referenceCorridor(mix, [])).toEqual({ references: [], closest: null, outside: [], summary: "" });
  });

  it("averages the references, level-matched to the mix", () => {
    const mix = flat("Mix", { crestDb: 9 });
    const a = shifted(flat("A", { correlation: 0.4, lufs: { short: -8, integrated: -9 } }), -5);
    const b = shifted(flat("B", { lufs: { short: -10 } }), 3);
    const avg = corridorSource(mix, [a, b]);
    expect(avg.thirds.every((t) => Math.abs(t.db + 20) < 1e-9)).toBe(true);
    expect(avg.correlation).toBeCloseTo(0.2, 12);
    expect(avg.lufs).toEqual({ short: -9, integrated: -54.5 });
    expect(corridorSource(mix, [a]).name).toBe("A");
  });
});
