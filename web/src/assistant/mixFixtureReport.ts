// Every judgement of the mix reading run over one fixture (a mix moment with
// its references, song pass, mute captures and before/after readings), as one
// JSON-ready object. The checks compare it across JavaScript engines (Node and
// the app's web view) and with an independent numpy model, so it also carries
// the unrounded band levels and depth figures behind the rounded results.

import { cancellingOf, findCollisions, lowMidStack } from "./collisions";
import { mixCheck } from "./mixCheck";
import { bandLevels, partSideBandLevels, partView, type MixSource } from "./mixLevels";
import { contributionRegions, mixPicture, pictureChange, type ReadingsLike } from "./mixPicture";
import { depthFigures, readPart } from "./mixReading";
import { findSpace, fitPart } from "./mixSpace";
import { compareSources, corridorSource, masteredNote, planTarget, referenceCorridor } from "./references";
import { judgeSections, type SongReading, type SongSection } from "./songSections";

export interface MixFixture {
  name: string;
  sources: MixSource[];
  heroes?: string[];
  busName?: string;
  references?: MixSource[];
  song?: { readings: SongReading[]; sections: SongSection[]; blockBars?: number };
  contribution?: { full: MixSource; withouts: { part: string; bus: MixSource }[]; spread?: number | Record<string, number> };
  before?: ReadingsLike[];
  after?: ReadingsLike[];
  fit?: string[];
}

export function mixFixtureReport(fixture: MixFixture): Record<string, unknown> {
  const sources = Array.isArray(fixture.sources) ? fixture.sources : [];
  const heroes = fixture.heroes ?? [];
  const mix = sources.find((s) => s.bus === true) ?? sources[0];
  const parts = sources.filter((s) => s !== mix);
  const report: Record<string, unknown> = {
    name: fixture.name,
    levels: sources.map((s) => {
      const p = partView(s);
      return { name: p.name, bands: bandLevels(s), side: partSideBandLevels(p), depth: depthFigures(p) };
    }),
    readings: sources.map(readPart),
    collisions: findCollisions(sources),
    stack: lowMidStack(sources),
    cancelling: cancellingOf(sources.map(partView)),
    check: mixCheck(sources, { heroes }),
    space: findSpace(sources),
  };
  if (fixture.fit)
    report.fits = fixture.fit.map((name) => {
      const part = sources.find((s) => s.name === name);
      return part ? fitPart(part, sources) : null;
    });
  const refs = fixture.references;
  if (mix && refs && refs.length > 0) {
    const corridor = corridorSource(mix, refs);
    report.references = {
      mix: mix.name,
      compare: refs.map((r) => compareSources(mix, r)),
      plans: refs.map((r) => planTarget(mix, r, parts)),
      plansStep4: refs.map((r) => planTarget(mix, r, parts, 4)),
      mastered: masteredNote(mix, refs),
      corridorSource: corridor,
      corridorPlan: planTarget(mix, corridor, parts),
      corridor: referenceCorridor(mix, refs),
    };
  }
  if (fixture.song)
    report.song = judgeSections(fixture.song.readings, fixture.song.sections, fixture.song.blockBars ?? 4);
  if (fixture.contribution)
    report.contribution = contributionRegions(
      fixture.contribution.full,
      fixture.contribution.withouts,
      fixture.contribution.spread ?? 0.7,
    );
  if (fixture.before && fixture.after) {
    const before = mixPicture(fixture.before, fixture.busName, heroes);
    const after = mixPicture(fixture.after, fixture.busName, heroes);
    report.pictures = { before, after, change: pictureChange(before, after), same: pictureChange(before, before) };
  }
  return report;
}

// All fixtures' reports as one text, the form both engines' runs are compared in.
export const mixFixtureReportText = (fixtures: readonly MixFixture[]): string =>
  JSON.stringify(fixtures.map(mixFixtureReport));
