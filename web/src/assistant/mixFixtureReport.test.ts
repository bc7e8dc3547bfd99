import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { findCancelling, findCollisions, lowMidStack } from "./collisions";
import { mixCheck } from "./mixCheck";
import { mixFixtureReport } from "./mixFixtureReport";
import type { MixSource } from "./mixLevels";
import { contributionRegions, mixPicture, pictureChange, readingSource } from "./mixPicture";
import { readPart, readPartDepth, readWidth } from "./mixReading";
import { findSpace, fitPart } from "./mixSpace";
import { fixtureNames, loadFixture } from "./mixTestSources";
import { compareSources, corridorSource, masteredNote, planTarget, referenceCorridor } from "./references";
import { judgeSections, type SongReading } from "./songSections";

// Every number in a result is finite: nothing not-a-number leaks into a verdict's figures.
function numbersOf(value: unknown, out: number[] = []): number[] {
  if (typeof value === "number") out.push(value);
  else if (Array.isArray(value)) value.forEach((v) => numbersOf(v, out));
  else if (value && typeof value === "object") Object.values(value).forEach((v) => numbersOf(v, out));
  return out;
}

const textsOf = (value: unknown): string[] => {
  if (typeof value === "string") return [value];
  if (Array.isArray(value)) return value.flatMap(textsOf);
  if (value && typeof value === "object") return Object.values(value).flatMap(textsOf);
  return [];
};

describe("the fixtures", () => {
  it.each(fixtureNames())("%s reads with finite figures and whole texts", (name) => {
    const report = mixFixtureReport(loadFixture(name));
    expect(numbersOf(report).every(Number.isFinite)).toBe(true);
    for (const t of textsOf(report)) expect(t).not.toMatch(/NaN|undefined|Infinity|\[object/);
  });
});

describe("odd input", () => {
  const odd = fc.oneof(
    fc.double({ min: -1000, max: 1000 }),
    fc.constantFrom(NaN, Infinity, -Infinity, -0),
    fc.constant(undefined),
    fc.constant(null),
    fc.string({ maxLength: 3 }),
  );
  const hz = fc.oneof(fc.constantFrom(20, 40, 63, 100, 250, 1000, 1250, 4000, 8000, 16000), odd);
  const level = fc.oneof(fc.integer({ min: -140, max: 6 }), odd);
  const third = fc.oneof(fc.record({ hz, db: level, l: level, r: level, s: level }, { requiredKeys: [] }), odd);
  const band = fc.record(
    { name: fc.constantFrom("sub", "kick-bass", "mid", "air", "x"), midDb: level, sideDb: level, correlation: odd, transientDb: level },
    { requiredKeys: [] },
  );
  const sourceArb = fc.record(
    {
      name: fc.oneof(fc.constantFrom("Master", "Bass", "Bass 2", "G - Drums", "G - Drums LOW", "Pad", ""), odd),
      thirds: fc.oneof(fc.array(third, { maxLength: 12 }), odd),
      crestDb: odd,
      correlation: odd,
      harsh: fc.oneof(fc.record({ crest3k: level, crest7k: level, level3k: level, level7k: level }, { requiredKeys: [] }), odd),
      lufs: fc.oneof(fc.record({ momentary: level, short: level, integrated: level }, { requiredKeys: [] }), odd),
      truePeakDb: odd,
      bus: fc.oneof(fc.boolean(), odd),
      dynamics: fc.oneof(fc.array(fc.oneof(band, odd), { maxLength: 4 }), odd),
      faderDb: odd,
      hero: fc.oneof(fc.boolean(), odd),
    },
    { requiredKeys: [] },
  ) as unknown as fc.Arbitrary<MixSource>;

  it("never throws and never gives a figure that is not finite", () => {
    fc.assert(
      fc.property(fc.array(sourceArb, { maxLength: 5 }), sourceArb, (sources, one) => {
        const results: unknown[] = [
          readPart(one),
          readPartDepth(one),
          readWidth(one),
          findCollisions(sources),
          lowMidStack(sources),
          findCancelling(sources),
          mixCheck(sources, { heroes: ["bass", 3 as unknown as string] }),
          compareSources(one, sources[0] ?? one),
          planTarget(one, sources[0] ?? one, sources),
          masteredNote(one, sources),
          corridorSource(one, sources),
          referenceCorridor(one, sources),
          findSpace(sources),
          fitPart(one, sources),
          contributionRegions(one, sources.map((s) => ({ part: "p", bus: s })), { sub: NaN }),
        ];
        // A readings file's thirds pass through as they are; the readers clean them.
        expect(() => readingSource({ instance: one.name, thirds: one.thirds, meters: one as never })).not.toThrow();
        const readings = sources.map((s) => ({ instance: s?.name, thirds: s?.thirds, meters: s as never }));
        const picture = mixPicture(readings, undefined, ["pad"]);
        results.push(picture, pictureChange(picture, mixPicture(readings.slice(1))));
        const song = sources.map((s, i) => ({ bar: i + 1, lufsShort: s?.crestDb, bands: s?.lufs, parts: s?.harsh }) as SongReading);
        results.push(judgeSections(song, [{ name: "Drop", from: 1, to: 3 }, { name: "Hook", from: 2, to: 9 }], 1));
        expect(numbersOf(results).every(Number.isFinite)).toBe(true);
      }),
      { numRuns: 300 },
    );
  });
});
