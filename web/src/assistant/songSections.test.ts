import { describe, expect, it } from "vitest";
import { loadFixture } from "./mixTestSources";
import { judgeSections, type SongReading } from "./songSections";

const bands = (db: number) => ({ sub: db, "kick-bass": db, "low-mid": db, mid: db, presence: db, highs: db, air: db });

// One reading per bar from `from` to `to`, changed by `vary` where it wants.
function bars(from: number, to: number, base: Partial<SongReading> = {}, vary?: (bar: number, r: SongReading) => void): SongReading[] {
  const out: SongReading[] = [];
  for (let bar = from; bar <= to; ++bar) {
    const r: SongReading = {
      bar,
      lufsMomentary: -13,
      lufsShort: -14,
      crestDb: 10,
      correlation: 0.5,
      bands: bands(-30),
      parts: { Pad: -20 },
      ...base,
    };
    vary?.(bar, r);
    out.push(r);
  }
  return out;
}

const staticRuns = (readings: SongReading[], to = 12, blockBars = 4) =>
  judgeSections(readings, [{ name: "Verse", from: 1, to }], blockBars).sections[0]?.static ?? [];

describe("stretches where nothing changes", () => {
  it("finds twelve unchanging bars as one run, six as none", () => {
    expect(staticRuns(bars(1, 12))).toEqual(["1-12"]);
    expect(staticRuns(bars(1, 6), 6)).toEqual([]);
    const j = judgeSections(bars(1, 12), [{ name: "Verse", from: 1, to: 12 }]);
    expect(j.findings).toEqual([
      "Verse: nothing changes over bars 1-12 (no band, part or loudness moves 1.5 dB). The ear stops hearing it after 8-16 bars: bring a part in or out, move a filter or a send, add a fill every 4 or 8 bars.",
    ]);
  });

  it.each([
    ["loudness 1.4 dB up", (r: SongReading) => (r.lufsShort! += 1.4), ["1-12"]],
    ["loudness 1.6 dB up", (r: SongReading) => (r.lufsShort! += 1.6), ["1-8"]],
    ["a band 1.4 dB up", (r: SongReading) => (r.bands!.mid! += 1.4), ["1-12"]],
    ["a band 1.6 dB up", (r: SongReading) => (r.bands!.mid! += 1.6), ["1-8"]],
    ["a band under -70 dB moving 5 dB", (r: SongReading) => ((r.bands!.air = -75), (r.bands!.highs = -80)), ["1-12"]],
    ["a part 2.9 dB up", (r: SongReading) => (r.parts!.Pad += 2.9), ["1-12"]],
    ["a part 3.1 dB up", (r: SongReading) => (r.parts!.Pad += 3.1), ["1-8"]],
    ["a part under -60 dB moving 8 dB", (r: SongReading) => (r.parts!.Low = -62), ["1-12"]],
  ])("the last block with %s", (_, change, runs) => {
    const readings = bars(1, 12, { parts: { Pad: -20, Low: -70 } }, (bar, r) => {
      r.bands = bands(-30);
      r.bands.air = -70;
      r.bands.highs = -75;
      r.parts = { Pad: -20, Low: -70 };
      if (bar >= 9) change(r);
    });
    expect(staticRuns(readings)).toEqual(runs);
  });

  it("compares each block with the first of its run", () => {
    // +1 dB per block: each step is small, but the third block is 2 dB from the first.
    const readings = bars(1, 16, {}, (bar, r) => (r.lufsShort! += Math.floor((bar - 1) / 4)));
    expect(staticRuns(readings, 16)).toEqual(["1-8", "9-16"]);
  });
});

describe("sections", () => {
  it.each([
    [-70.1, 0],
    [-69.9, 1],
  ])("readings at %s LUFS short-term make %s section(s)", (short, count) => {
    expect(judgeSections(bars(1, 4, { lufsShort: short }), [{ name: "Intro", from: 1, to: 4 }]).sections).toHaveLength(count);
  });

  it("summarises a section with mean levels of the powers", () => {
    const readings = bars(1, 2, {}, (bar, r) => {
      r.lufsShort = bar === 1 ? -20 : -10;
      r.lufsMomentary = bar === 1 ? -18 : -9.04;
      r.crestDb = bar === 1 ? 9 : 12;
      r.correlation = bar === 1 ? 0.3 : 0.6;
      r.bands = { sub: -30 };
    });
    const [s] = judgeSections(readings, [{ name: "Intro", from: 1, to: 2 }]).sections;
    expect(s).toEqual({
      name: "Intro",
      bars: "1-2",
      lufs: Number((10 * Math.log10((0.01 + 0.1) / 2)).toFixed(1)),
      loudest_momentary: -9,
      crest_db: 10.5,
      correlation: 0.45,
      bands: { sub: -30, "kick-bass": -140, "low-mid": -140, mid: -140, presence: -140, highs: -140, air: -140 },
    });
  });

  it.each([
    [-59.9, ["Lead"]],
    [-60.1, undefined],
  ])("a part at %s dB enters the next section: %j", (level, enters) => {
    const readings = [...bars(1, 4), ...bars(5, 8, { parts: { Pad: -20, Lead: level } })];
    const j = judgeSections(readings, [
      { name: "A", from: 1, to: 4 },
      { name: "B", from: 5, to: 8 },
    ]);
    expect(j.sections[1].enters).toEqual(enters);
    expect(j.sections[1].leaves).toBeUndefined();
  });

  it("skips a section without readings, which is then nobody's previous section", () => {
    const readings = [...bars(1, 4, { lufsShort: -20 }), ...bars(9, 12, { lufsShort: -19.5, parts: {} })];
    const j = judgeSections(readings, [
      { name: "Build", from: 1, to: 4 },
      { name: "Gap", from: 5, to: 8 },
      { name: "Drop", from: 9, to: 12 },
    ]);
    expect(j.sections.map((s) => s.name)).toEqual(["Build", "Drop"]);
    expect(j.sections[1].leaves).toEqual(["Pad"]);
  });
});

describe("drops", () => {
  const song = (dropShort: number, beforeMomentary = -26, dropSub = -20) => [
    ...bars(1, 8, { lufsShort: -17, lufsMomentary: -16.5, bands: { ...bands(-30), sub: -30 } }, (bar, r) => {
      if (bar === 8) r.lufsMomentary = beforeMomentary;
    }),
    ...bars(9, 16, { lufsShort: dropShort, lufsMomentary: dropShort + 1, bands: { ...bands(-30), sub: dropSub } }),
  ];
  const sections = [
    { name: "Build", from: 1, to: 8 },
    { name: "Drop 2", from: 9, to: 16 },
  ];

  it("says a drop 0.5 LU over its build has nothing to land on", () => {
    const { findings } = judgeSections(song(-16.5), sections);
    expect(findings).toContain(
      "Drop 2 is only 0.5 LU louder than Build before it (-16.5 against -17.0 LUFS): the drop has nothing to land on. Pull Build down or thin it (high-pass, fewer parts), or dip the bar before the drop.",
    );
    expect(findings.some((f) => f.includes("nothing to land on"))).toBe(true);
    expect(judgeSections(song(-15.9), sections).findings.some((f) => f.includes("nothing to land on"))).toBe(false);
  });

  it.each([
    [-18.1, false],
    [-17.9, true],
  ])("the bar before the drop at %s LUFS momentary is no dip: %s", (momentary, noDip) => {
    const { findings } = judgeSections(song(-12, momentary), sections);
    expect(findings.includes(
      "No dip before Drop 2: the last bar of Build is as loud as the rest of it. A beat of space (cut, a filter sweep down, a reverse) makes the drop hit harder.",
    )).toBe(noDip);
  });

  it.each([
    [-27.9, false],
    [-28.1, true],
    [-61, false],
  ])("a drop sub at %s dB over a -30 dB build brings too little: %s", (sub, little) => {
    const { findings } = judgeSections(song(-12, -26, sub), sections);
    expect(findings.some((f) => f.startsWith("Drop 2 brings little more sub than Build"))).toBe(little);
  });

  it("reads only sections named drop, chorus or hook that follow another", () => {
    const j = judgeSections(song(-16.5), [
      { name: "Build", from: 1, to: 8 },
      { name: "Verse", from: 9, to: 16 },
    ]);
    expect(j.findings.some((f) => f.includes("land on"))).toBe(false);
  });
});

describe("the loudness shape", () => {
  it.each([
    [-17.1, "The sections sit within 2.9 LU of each other (loudest B, quietest A): the song has no loudness shape. Let the breaks and builds fall 4-8 LU under the drops."],
    [-16.9, "Loudness shape: A -20.0 LUFS up to B -16.9 LUFS (3.1 LU)."],
  ])("a second section at %s LUFS", (short, finding) => {
    const readings = [...bars(1, 4, { lufsShort: -20 }), ...bars(5, 8, { lufsShort: short })];
    const j = judgeSections(readings, [
      { name: "A", from: 1, to: 4 },
      { name: "B", from: 5, to: 8 },
    ]);
    expect(j.findings[0]).toBe(finding);
  });

  it("reads the fixture's song and never throws on odd input", () => {
    const song = loadFixture("band").song!;
    const j = judgeSections(song.readings, song.sections, song.blockBars);
    expect(j.sections.map((s) => s.name)).toEqual(["Intro", "Build", "Drop", "Break"]);
    expect(j.sections[2].static).toEqual(["17-32"]);
    expect(judgeSections([], [])).toEqual({ sections: [], findings: [] });
    expect(() =>
      judgeSections([{ bar: NaN } as SongReading, null as unknown as SongReading], [{ name: "x", from: NaN, to: 3 }], NaN),
    ).not.toThrow();
  });
});
