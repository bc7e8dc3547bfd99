// Where the stereo field has room: per third (63 Hz-12.5 kHz) and position
// (left, centre, right) the free cells no part holds real energy in and the
// crowded ones three or more parts hold, and where one part would fit.
//
// Surface:
//   stereoPositions             left, centre, right with their bounds
//   findSpace(sources)          {free, crowded}: lists of {position, from, to}
//   fitPart(part, sources)      {part, strongest, suggestion}
// The bus takes no part; fitPart reads the space without the part itself and
// compares the ranges' centre frequencies as numbers.

import {
  centresFrom,
  hzText,
  joinAnd,
  joinComma,
  panPosition,
  partView,
  peakDb,
  soundDb,
  type MixSource,
  type PartView,
} from "./mixLevels";

export const stereoPositions: readonly { position: string; from: number; to: number }[] = [
  { position: "left", from: -1.01, to: -0.2 },
  { position: "centre", from: -0.2, to: 0.2 },
  { position: "right", from: 0.2, to: 1.01 },
];

export interface SpaceRange {
  position: string;
  from: string;
  to: string;
}

interface NumericRange {
  position: string;
  lo: number;
  hi: number;
}

const spaceCentres = centresFrom(63, 12500);

function spaceRanges(parts: readonly PartView[]): { free: NumericRange[]; crowded: NumericRange[] } {
  const peaks = new Map<PartView, number>();
  for (const p of parts) {
    const peak = peakDb(p);
    if (peak !== undefined) peaks.set(p, peak);
  }
  // Per centre, the parts that hold real energy there, with their positions.
  const holding = spaceCentres.map((hz) => {
    const sounding = parts.filter((p) => (p.at.get(hz)?.db ?? -Infinity) > soundDb);
    const loudest = Math.max(-Infinity, ...sounding.map((p) => p.at.get(hz)!.db));
    return sounding
      .filter((p) => {
        const db = p.at.get(hz)!.db;
        const peak = peaks.get(p);
        return peak !== undefined && peak - db <= 18 && loudest - db <= 18;
      })
      .map((p) => panPosition(p.at.get(hz)!));
  });
  const free: NumericRange[] = [];
  const crowded: NumericRange[] = [];
  for (const pos of stereoPositions) {
    let open: { kind: "free" | "crowded"; range: NumericRange } | undefined;
    spaceCentres.forEach((hz, i) => {
      const count = holding[i].filter((x) => x >= pos.from && x < pos.to).length;
      const kind = count === 0 ? "free" : count >= 3 ? "crowded" : undefined;
      if (kind !== undefined && open && open.kind === kind) {
        open.range.hi = hz;
        return;
      }
      if (kind === undefined) {
        open = undefined;
        return;
      }
      const range = { position: pos.position, lo: hz, hi: hz };
      open = { kind, range };
      (kind === "free" ? free : crowded).push(range);
    });
  }
  return { free, crowded };
}

const asText = (r: NumericRange): SpaceRange => ({ position: r.position, from: hzText(r.lo), to: hzText(r.hi) });

const soundingParts = (sources: readonly MixSource[]): PartView[] =>
  (Array.isArray(sources) ? sources : []).map(partView).filter((p) => !p.bus && p.hasSound);

export function findSpace(sources: readonly MixSource[]): { free: SpaceRange[]; crowded: SpaceRange[] } {
  const { free, crowded } = spaceRanges(soundingParts(sources));
  return { free: free.map(asText), crowded: crowded.map(asText) };
}

export interface PartFit {
  part: string;
  strongest: string[];
  suggestion: string[];
}

export function fitPart(part: MixSource, sources: readonly MixSource[]): PartFit {
  const me = partView(part);
  const others = (Array.isArray(sources) ? sources : []).filter((s) => s !== part && partView(s).name !== me.name);
  const space = spaceRanges(soundingParts(others));
  const mine = spaceCentres.map((hz) => me.at.get(hz)).filter((t) => t !== undefined && t.db > soundDb);
  const loudest = Math.max(-Infinity, ...mine.map((t) => t!.db));
  const strongest = mine.filter((t) => loudest - t!.db <= 6).map((t) => t!.hz);
  const holding = (ranges: NumericRange[], hz: number) => ranges.filter((r) => r.lo <= hz && hz <= r.hi).map((r) => r.position);
  const suggestion = strongest.map((hz) => {
    const free = holding(space.free, hz);
    const crowded = holding(space.crowded, hz);
    if (free.length > 0)
      return `${hzText(hz)}: room ${joinAnd(free)}${crowded.length > 0 ? `; ${joinComma(crowded)} is crowded` : ""}`;
    return `${hzText(hz)}: no free position; cut 2-3 dB here on this part or on the one that matters less${crowded.length > 0 ? ` (${joinComma(crowded)} crowded)` : ""}`;
  });
  return { part: me.name, strongest: strongest.map(hzText), suggestion };
}
