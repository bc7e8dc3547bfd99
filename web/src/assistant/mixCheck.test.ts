import { describe, expect, it } from "vitest";
import { allSilentNote, mixCheck, noDynamicsNote } from "./mixCheck";
import type { MixSource } from "./mixLevels";
import { loadFixture, source, span } from "./mixTestSources";

// A part that reads "front": bright, airy, narrow and with a 18 dB crest; each
// at its own centre, so they do not collide.
let nextCentre = 0;
const front = (name: string): MixSource => {
  const hz = [6300, 8000, 10000, 12500, 16000][nextCentre++ % 5];
  return { name, thirds: [{ hz, db: -20, l: -20, r: -20 }], crestDb: 18 };
};

describe("the issue list", () => {
  it("orders stacking, true peak, cancelling, parts, crest, collisions and the front verdict", () => {
    const band = loadFixture("band");
    const sources = band.sources.map((s) => (s.name === "Master" ? { ...s, crestDb: 5 } : s));
    const { issues } = mixCheck(sources, { heroes: band.heroes });
    const kinds = issues.map((i) =>
      i.includes("tracks put their weight")
        ? 0
        : i.startsWith("Master: true peak")
          ? 1
          : i.includes("they cancel there")
            ? 2
            : i.startsWith("Master: crest")
              ? 4
              : i.startsWith("Collision ")
                ? 5
                : i.includes("read as front")
                  ? 6
                  : 3,
    );
    expect(kinds).toEqual([...kinds].sort((a, b) => a - b));
    expect(new Set(kinds)).toEqual(new Set([0, 1, 2, 3, 4, 5, 6]));
    expect(kinds.filter((k) => k === 5)).toHaveLength(5);
    // Part issues follow the sources' order.
    const named = issues.filter((_, i) => kinds[i] === 3).map((i) => i.slice(0, i.indexOf(":")));
    const order = sources.map((s) => s.name);
    expect(named.map((n) => order.indexOf(n))).toEqual([...named.map((n) => order.indexOf(n))].sort((a, b) => a - b));
  });

  it("puts the three largest cancelling findings largest last", () => {
    const sub = (name: string, db: number, bus = false) => source(name, { 40: db, 1000: -30 }, { bus, faderDb: 0 });
    const pair = -20 + 10 * Math.log10(2);
    const sources = [sub("Master", -11, true)];
    for (const [g, d] of [["G1", 5], ["G2", 8], ["G3", 6], ["G4", 7]] as const)
      sources.push(sub(g, pair - d), sub(`${g} x`, -20), sub(`${g} y`, -20));
    const check = mixCheck(sources);
    expect(check.cancelling!.map((c) => c.group)).toEqual(["G2", "G4", "G3", "G1"]);
    expect(check.issues.filter((i) => i.includes("cancel")).map((i) => i.slice(0, 2))).toEqual(["G3", "G4", "G2"]);
  });

  it.each([
    [5.9, -19.9, true],
    [6.1, -19.9, false],
    [5.9, -20.1, false],
    [0, -10, false],
    [5.9, undefined, false],
  ])("a bus crest of %s dB at %s LUFS short-term is flagged: %s", (crest, short, flagged) => {
    const bus = source("Main", span(40, 16000, -20), { bus: true, crestDb: crest, lufs: { short } });
    const issue = `Main: crest ${crest.toFixed(1)} dB: the punch is squashed out of it. Ease the limiter or split the gain over two stages (clip, then limit) before chasing loudness; a club or streaming player turns it down anyway.`;
    expect(mixCheck([bus]).issues.includes(issue)).toBe(flagged);
  });

  it("flags a bus true peak over 0 dBTP only", () => {
    const tp = (v: number) => mixCheck([source("Main", span(40, 16000, -20), { bus: true, truePeakDb: v })]).issues;
    expect(tp(0.04)).toEqual([
      "Main: true peak 0.0 dBTP, over 0: it will clip after conversion and encoding. Pull the master fader down (or the limiter ceiling to -1 dBTP, -2 when the mix runs louder than -14 LUFS); nothing else needs headroom.",
    ]);
    expect(tp(0)).toEqual([]);
  });

  it("reads a bus alone for its own issues and nothing across parts", () => {
    const bus = source("Master", { ...span(100, 1000, -30), ...span(200, 500, -20) }, { bus: true });
    const check = mixCheck([bus]);
    expect(check.collisions).toEqual([]);
    expect(check.mud_stack).toBeNull();
    expect(check.cancelling).toBeUndefined();
    expect(check.issues).toHaveLength(1);
    expect(check.issues[0]).toMatch(/^Master: Muddy: the low mids sit /);
    expect(check.depth).toEqual([]);
  });

  it("leaves a part read between phrases out of the issues", () => {
    const pad = source("Pad", span(100, 8000, -30), { correlation: 0.1, lufs: { momentary: -28, short: -20 } });
    const check = mixCheck([pad]);
    expect(check.tracks[0].phase!.between_phrases).toBe(true);
    expect(check.issues).toEqual([]);
  });

  it("uses the low-end width only when a part has no width reading", () => {
    const wide = source("Bass", { ...span(40, 125, -20, 0.5), 1000: -40 });
    expect(mixCheck([wide]).issues).toEqual([
      "Bass: The low end is off-centre or wide: mono it below about 120 Hz (Utility Bass Mono) so it hits the same in every system.",
    ]);
    wide.thirds = wide.thirds.map((t) => ({ ...t, s: t.db - 30 }));
    expect(mixCheck([wide]).issues).toEqual([]);
  });
});

describe("depth across parts", () => {
  it("allows two parts up front without heroes", () => {
    const check = mixCheck([front("Vox"), front("Lead"), front("Hats")]);
    expect(check.issues).toEqual([
      "3 parts read as front (Vox, Lead, Hats): a mix has one or two things up front. Push the supporting ones back (see depth.move).",
    ]);
    expect(mixCheck([front("Vox"), front("Lead")]).issues).toEqual([]);
  });

  it("allows one supporting part up front beside the heroes, matched in any case", () => {
    const sources = [front("Vox"), front("Lead"), front("Hats")];
    const check = mixCheck(sources, { heroes: ["VOX", "Lead"] });
    expect(check.issues).toEqual([]);
    expect(mixCheck(sources, { heroes: ["vox"] }).issues).toEqual([
      "2 supporting parts read as front (Lead, Hats): a mix has one or two things up front and vox is the hero. Push the supporting ones back (see depth.move).",
    ]);
    expect(sources.every((s) => s.hero === undefined)).toBe(true);
  });

  it("sorts by score, highest first, leaving out the bus", () => {
    const check = mixCheck([
      { ...source("Bass", span(40, 200, -20)), crestDb: 8 },
      front("Vox"),
      { ...front("Main"), bus: true },
    ]);
    expect(check.depth.map((d) => d.name)).toEqual(["Vox", "Bass"]);
    expect(Object.keys(check.depth[0])).toEqual(["name", "place", "score"]);
  });
});

describe("the result", () => {
  it("keeps its keys in order and adds the optional ones when they apply", () => {
    const band = loadFixture("band");
    const check = mixCheck(band.sources, { heroes: band.heroes });
    expect(Object.keys(check)).toEqual(["issues", "collisions", "mud_stack", "depth", "tracks", "cancelling", "heroes", "bus"]);
    expect(check.bus).toEqual({
      name: "Master",
      lufs: { momentary: -11, short: -11.8, integrated: -12.4 },
      truePeakDb: 0.4,
      correlation: 0.62,
    });
    const duo = mixCheck(loadFixture("duo").sources);
    expect(Object.keys(duo)).toEqual(["issues", "collisions", "mud_stack", "depth", "tracks", "note_dynamics", "bus"]);
    expect(duo.note_dynamics).toBe(noDynamicsNote);
  });

  it("names the silent parts when some are silent, and says so when all are", () => {
    const quiet = source("Quiet", span(20, 20000, -80));
    const loud = front("Vox");
    expect(mixCheck([quiet, loud]).silent).toEqual(["Quiet"]);
    const all = mixCheck([quiet, { ...quiet, name: "Other" }]);
    expect(all.note).toBe(allSilentNote);
    expect(all.issues).toEqual([]);
    expect(all.silent).toBeUndefined();
    expect(all.note_dynamics).toBeUndefined();
  });

  it("never throws on empty or odd input", () => {
    expect(mixCheck([]).note).toBe(allSilentNote);
    expect(() => mixCheck(undefined as unknown as MixSource[], undefined)).not.toThrow();
    expect(() => mixCheck([{ name: 3, thirds: "x", bus: true } as unknown as MixSource], { heroes: [null as unknown as string] })).not.toThrow();
  });
});
