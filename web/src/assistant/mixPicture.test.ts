import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { contributionRegions, isBusName, mixPicture, pictureChange, readingSource, type ReadingsLike } from "./mixPicture";
import { loadFixture, shifted, source, span } from "./mixTestSources";

describe("the bus", () => {
  it.each([
    ["Master", true],
    ["MAIN", true],
    ["My Master Chain", true],
    ["Master 2", true],
    ["Mix Bus", true],
    ["mixbus", true],
    ["2 Bus", true],
    ["2bus", true],
    ["Stereo Out", true],
    ["Pre-Master", true],
    ["premaster", true],
    ["Mainframe", false],
    ["Remaster", false],
    ["Domain", false],
    ["Bus 2", false],
    ["Mix", false],
  ])("%s is a bus name: %s", (name, bus) => expect(isBusName(name)).toBe(bus));

  it("takes a given bus name exactly, in any case, over the naming rule", () => {
    expect(readingSource({ instance: "Glue" }, "glue").bus).toBe(true);
    expect(readingSource({ instance: "Master" }, "Glue").bus).toBe(false);
    expect(readingSource({ instance: "Glue (.*)" }, "glue (.*)").bus).toBe(true);
    expect(readingSource({ instance: "Glue x" }, "glue (.*)").bus).toBe(false);
  });
});

describe("a readings file as a source", () => {
  it("takes the fields the mix reading uses", () => {
    const reading: ReadingsLike = {
      instance: "Bass",
      thirds: [{ hz: 40, db: -20, l: -21, r: -19, s: -40 }],
      meters: {
        crestDb: 9,
        correlation: 0.8,
        harsh: { crest3k: 1, crest7k: 2, level3k: -50, level7k: -60 },
        lufs: { momentary: -14, short: -15, integrated: -16, range: 4 } as Record<string, number>,
        maxTruePeakDb: -1.5,
      },
      dynamics: [{ name: "sub", midDb: -20, sideDb: -40, correlation: 0.9, transientDb: 3 }],
    };
    const s = readingSource(reading);
    expect(s).toEqual({
      name: "Bass",
      thirds: [{ hz: 40, db: -20, l: -21, r: -19, s: -40 }],
      crestDb: 9,
      correlation: 0.8,
      harsh: { crest3k: 1, crest7k: 2, level3k: -50, level7k: -60 },
      lufs: { momentary: -14, short: -15, integrated: -16 },
      truePeakDb: -1.5,
      bus: false,
      dynamics: reading.dynamics,
    });
    expect(readingSource({ ...reading, dynamics: [] }).dynamics).toBeUndefined();
    expect(readingSource({} as ReadingsLike)).toEqual({ name: "", thirds: [], bus: false });
  });
});

const asReading = (s: ReturnType<typeof source>): ReadingsLike => ({
  instance: s.name,
  thirds: s.thirds,
  meters: { crestDb: s.crestDb, correlation: s.correlation, lufs: s.lufs as Record<string, number>, maxTruePeakDb: s.truePeakDb },
});

describe("before and after", () => {
  const bus = source("Master", span(20, 20000, -20), { crestDb: 10, correlation: 0.5, truePeakDb: -1, lufs: { short: -12 } });
  const pad = source("Pad", span(200, 2000, -25), { lufs: { short: -20 } });

  it("reads the bus and the parts, with the fallbacks of missing figures", () => {
    const p = mixPicture([asReading(bus), asReading(pad), { instance: "Bare", thirds: [] }]);
    expect(p.bus).toMatchObject({ name: "Master", lufs_short: -12, true_peak: -1, correlation: 0.5, crest: 10 });
    expect(p.parts.Bare).toMatchObject({ lufs_short: -70 });
    expect(Object.keys(p.parts)).toEqual(["Pad", "Bare"]);
    const bare = mixPicture([{ instance: "Main", thirds: [] }]).bus!;
    expect([bare.lufs_short, bare.true_peak, bare.correlation, bare.crest]).toEqual([-70, -70, 1, 0]);
    expect(mixPicture([]).bus).toBeNull();
  });

  it("reads a move that raises the bus 1 dB evenly as mostly level", () => {
    const before = mixPicture([asReading(bus), asReading(pad)]);
    const after = mixPicture([asReading({ ...shifted(bus, 1), lufs: { short: -11 } }), asReading(pad)]);
    const change = pictureChange(before, after);
    expect(change).toEqual({
      bus: {
        loudness_db: 1,
        true_peak_db: 0,
        correlation: 0,
        crest_db: 0,
        bands_db: { sub: 1, "kick-bass": 1, "low-mid": 1, mid: 1, presence: 1, highs: 1, air: 1 },
        bands_matched_db: {},
        now: { lufs_short: -11, true_peak: -1 },
      },
      loudness_note:
        "The move made the mix 1.0 LU louder, and louder reads as better at first. Judge it by bands_matched_db (the tone with the level taken out): nothing changes there, so the move is mostly level; to hear it fairly, trim its fader by -1.0 dB and A/B.",
      issues_gone: [],
      issues_new: [],
      issues_now: after.issues.length,
    });
  });

  it("takes the level out of the band changes and notes parts that moved", () => {
    const before = mixPicture([asReading(bus), asReading(pad)]);
    const cut = source("Master", { ...span(20, 20000, -20.6), ...span(160, 315, -24) }, { lufs: { short: -12.6 } });
    const after = mixPicture([asReading(cut), asReading({ ...pad, lufs: { short: -20.4 } })]);
    const change = pictureChange(before, after);
    expect(change.bus!.loudness_db).toBe(-0.6);
    expect(change.bus!.bands_matched_db).toEqual({ "low-mid": -3.4 });
    expect(change.loudness_note).toBe(
      "The move made the mix 0.6 LU quieter, and quieter reads as worse at first. Judge it by bands_matched_db (the tone with the level taken out); to hear it fairly, trim its fader by 0.6 dB and A/B.",
    );
    expect(change.parts).toBeUndefined();
    const moved = pictureChange(before, mixPicture([asReading(bus), asReading({ ...pad, lufs: { short: -20.5 } })]));
    expect(moved.parts).toEqual({ Pad: { loudness_db: -0.5 } });
    expect(moved.loudness_note).toBeUndefined();
  });

  it("leaves out bands under -100 dB in either picture from the matched changes", () => {
    const quiet = source("Master", { ...span(20, 8000, -20) }, { lufs: { short: -12 } });
    const louder = source("Master", { ...span(20, 8000, -19), ...span(10000, 20000, -90) }, { lufs: { short: -11.9 } });
    const change = pictureChange(mixPicture([asReading(quiet)]), mixPicture([asReading(louder)]));
    expect(Object.keys(change.bus!.bands_db)).toContain("air");
    expect(change.bus!.bands_matched_db).toMatchObject({ sub: 0.9 });
    expect(change.bus!.bands_matched_db.air).toBeUndefined();
  });

  it("lists the issues gone and new as whole texts", () => {
    const change = pictureChange(
      { issues: ["a", "b"], bus: null, parts: {} },
      { issues: ["b", "c", "d"], bus: null, parts: {} },
    );
    expect(change).toEqual({ issues_gone: ["a"], issues_new: ["c", "d"], issues_now: 3 });
  });

  it("finds no change between a picture and itself", () => {
    const f = loadFixture("band");
    const pictures = [mixPicture(f.before!, f.busName, f.heroes), mixPicture(f.after!, f.busName, f.heroes)];
    fc.assert(
      fc.property(fc.constantFrom(...pictures), (p) => {
        const change = pictureChange(p, p);
        expect(change.bus).toMatchObject({ loudness_db: 0, true_peak_db: 0, correlation: 0, crest_db: 0, bands_db: {}, bands_matched_db: {} });
        expect(change.loudness_note).toBeUndefined();
        expect(change.parts).toBeUndefined();
        expect(change.issues_gone).toEqual([]);
        expect(change.issues_new).toEqual([]);
      }),
    );
  });
});

describe("what each part adds", () => {
  const full = source("Master", span(20, 20000, -20));
  it("says a part that changes nothing adds nothing, with the smallest threshold", () => {
    expect(contributionRegions(full, [{ part: "Shaker", bus: full }], { sub: 0.9 })).toEqual([
      {
        part: "Shaker",
        regions: { sub: 0, "kick-bass": 0, "low-mid": 0, mid: 0, presence: 0, highs: 0, air: 0 },
        adds: [],
        cancels: [],
        verdict:
          "Shaker adds nothing the bus can measure here (under 1.5 dB anywhere): masked, too quiet, or not playing in this section.",
      },
    ]);
    expect(contributionRegions(full, [{ part: "x", bus: full }], 0.9)[0].verdict).toContain("(under 1.8 dB anywhere)");
  });

  it.each([
    [0.7, 1.4, []],
    [0.7, 1.6, ["low-mid"]],
    [1, 1.9, []],
    [1, 2.1, ["low-mid"]],
  ])("with a spread of %s a part adding %s dB carries %j", (spread, gain, adds) => {
    const without = source("Master", { ...span(20, 20000, -20), ...span(160, 315, -20 - gain) });
    expect(contributionRegions(full, [{ part: "Pad", bus: without }], spread)[0].adds).toEqual(adds);
  });

  it("names what a part carries and a big share of the low mids", () => {
    const without = source("Master", { ...span(20, 20000, -20), ...span(160, 315, -24), ...span(400, 1250, -23) });
    expect(contributionRegions(full, [{ part: "Keys", bus: without }])[0].verdict).toBe(
      "Keys carries the low-mid, mid (most in the low-mid, +4.0 dB). It is a big share of the low-mids: if the mix is muddy, start here.",
    );
  });

  it("names a part the bus is louder without", () => {
    const without = source("Master", { ...span(20, 20000, -20), ...span(20, 50, -12), ...span(63, 125, -17) });
    const [c] = contributionRegions(full, [{ part: "Drum Parallel", bus: without }]);
    expect(c.cancels).toEqual(["sub", "kick-bass"]);
    expect(c.verdict).toBe(
      "Drum Parallel takes 8.0 dB out of the sub (and kick-bass): it is out of phase with what it joins there. A parallel path that skips a filter or delay the dry path has, a flipped polarity or a layer fighting its twin; route it through the same stem, flip it or high-pass it.",
    );
    expect(contributionRegions(full, [])).toEqual([]);
  });
});
