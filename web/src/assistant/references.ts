// The mix against stored references: the level-matched difference per third,
// a plan of small EQ steps toward a target, the corridor several references
// span and where the mix leaves it, and whether the references are mastered.
//
// Surface:
//   targetRegions                                  the five regions and their planned filters
//   compareSources(mine, reference)                {offsetDb, differences, summary}
//   planTarget(mix, target, parts, maxStep = 2.5)  {distance_db, regions, moves, notes}
//   masteredNote(mix, references)                  a text or null
//   corridorSource(mix, references)                one level-matched average reference
//   referenceCorridor(mix, references)             {references, closest, outside, summary}
// Every comparison is loudness-matched over 100 Hz-8 kHz; a centre one side
// lacks gets no difference.

import {
  centresFrom,
  dbOfPower,
  finite,
  fixed,
  hzText,
  mean,
  meanAt,
  partView,
  power,
  rounded,
  signedText,
  thirdOctaves,
  type MixSource,
  type PartView,
  type Third,
} from "./mixLevels";

export interface TargetRegion {
  region: string;
  from: number;
  to: number;
  centre: number;
  type: "bell" | "high_shelf";
  q: number;
  band: number;
}

export const targetRegions: readonly TargetRegion[] = [
  { region: "low end", from: 31.5, to: 125, centre: 72, type: "bell", q: 0.8, band: 2 },
  { region: "low mids", from: 160, to: 500, centre: 290, type: "bell", q: 1, band: 3 },
  { region: "mids", from: 630, to: 2000, centre: 1100, type: "bell", q: 0.9, band: 4 },
  { region: "presence", from: 2500, to: 6300, centre: 3900, type: "bell", q: 0.9, band: 5 },
  { region: "air", from: 8000, to: 16000, centre: 10500, type: "high_shelf", q: 0.7, band: 6 },
];

const matchCentres = centresFrom(100, 8000);
// The mean level over 100 Hz-8 kHz, which every comparison matches.
const matchLevel = (p: PartView): number => meanAt(p, matchCentres);

export interface Difference {
  band: string;
  deltaDb: number;
}

export interface Comparison {
  offsetDb: number;
  differences: Difference[];
  summary: string[];
}

function compareParts(mine: PartView, ref: PartView): Comparison {
  const offset = matchLevel(mine) - matchLevel(ref);
  const differences: Difference[] = [];
  for (const t of [...mine.thirds].sort((a, b) => a.hz - b.hz)) {
    if (t.hz < 31.5 || t.hz > 16000) continue;
    const theirs = ref.at.get(t.hz);
    if (theirs === undefined) continue;
    differences.push({ band: hzText(t.hz), deltaDb: rounded(t.db - offset - theirs.db, 1) });
  }
  const summary = differences
    .filter((d) => Math.abs(d.deltaDb) >= 3)
    .sort((a, b) => Math.abs(b.deltaDb) - Math.abs(a.deltaDb))
    .slice(0, 6)
    .map((d) => `${d.band}: ${signedText(d.deltaDb, 1)} dB against ${ref.name}`);
  return { offsetDb: rounded(offset, 1), differences, summary };
}

export const compareSources = (mine: MixSource, reference: MixSource): Comparison =>
  compareParts(partView(mine), partView(reference));

export interface TargetMove {
  region: string;
  track: string;
  band: number;
  type: string;
  hz: number;
  q: number;
  step_db: number;
  why: string;
}

export interface TargetPlan {
  distance_db: number;
  regions: { region: string; delta_db: number }[];
  moves: TargetMove[];
  notes: string[];
}

const distanceCentres = centresFrom(40, 16000);
const lowWords = ["bass", "sub", "kick", "808"];
const namesLowPart = (name: string): boolean => {
  const lower = name.toLowerCase();
  return lowWords.some((w) => lower.includes(w));
};

function planParts(mix: PartView, target: PartView, parts: PartView[], maxStep: number): TargetPlan {
  const byBand = new Map(compareParts(mix, target).differences.map((d) => [d.band, d.deltaDb]));
  const deltaAt = (hz: number) => byBand.get(hzText(hz));
  const distance = Math.sqrt(mean(distanceCentres.map((c) => (deltaAt(c) ?? 0) ** 2)));
  const candidates = parts.filter((p) => !p.bus && p.hasSound);
  const regions: TargetPlan["regions"] = [];
  const moves: TargetMove[] = [];
  targetRegions.forEach((r, k) => {
    const centres = centresFrom(r.from, r.to);
    const deltas = centres.map(deltaAt).filter((d): d is number => d !== undefined);
    const delta = mean(deltas);
    regions.push({ region: r.region, delta_db: rounded(delta, 1) });
    if (Math.abs(delta) < 1.5 || candidates.length === 0) return;
    let pool = candidates;
    if (r.from >= 1500) {
      const upper = candidates.filter((p) => !namesLowPart(p.name));
      if (upper.length > 0) pool = upper;
    }
    let carrier = pool[0];
    let most = -Infinity;
    for (const p of pool) {
      let sum = 0;
      for (const c of centres) {
        const t = p.at.get(c);
        if (t !== undefined) sum += power(t.db);
      }
      const level = dbOfPower(sum);
      if (level > most) {
        most = level;
        carrier = p;
      }
    }
    const step = Math.min(maxStep, Math.round(Math.abs(delta) * 0.6 * 2) / 2);
    if (!(step >= 0.5)) return;
    const heavy = delta > 0;
    moves.push({
      region: r.region,
      track: carrier.name,
      band: r.band,
      type: r.type,
      hz: Math.round(r.centre * (1 + 0.03 * ((k % 3) - 1))),
      q: r.q,
      step_db: heavy ? -step : Math.min(step, 2),
      why: heavy
        ? `The mix has ${fixed(delta, 1)} dB more ${r.region} than ${target.name}; ${carrier.name} carries most of it.`
        : `The mix has ${fixed(-delta, 1)} dB less ${r.region} than ${target.name}; a small lift on ${carrier.name}, which carries most of it (or cut what masks it).`,
    });
  });
  const notes: string[] = [];
  const a = mix.lufs.short;
  const b = target.lufs.short;
  if (a !== undefined && b !== undefined && Math.abs(a - b) >= 1)
    notes.push(
      `Loudness: the mix runs ${fixed(Math.abs(a - b), 1)} LU ${a > b ? "louder" : "quieter"} short-term than ${target.name} (${fixed(a, 1)} vs ${fixed(b, 1)} LUFS). Match at the limiter, not the faders, before judging tone.`,
    );
  const mastered = masteredOf(mix, [target]);
  if (mastered !== null) notes.push(mastered);
  const ca = mix.correlation;
  const cb = target.correlation;
  if (ca !== undefined && cb !== undefined && Math.abs(ca - cb) > 0.15)
    notes.push(
      ca < cb
        ? `Width: the mix is wider than ${target.name} (correlation ${fixed(ca, 2)} vs ${fixed(cb, 2)}): narrow the widest parts or mono more of the low mids.`
        : `Width: the mix is narrower than ${target.name} (correlation ${fixed(ca, 2)} vs ${fixed(cb, 2)}): widen pads and effects returns, keep kick, bass and lead centred.`,
    );
  return { distance_db: rounded(distance, 2), regions, moves, notes };
}

export function planTarget(mix: MixSource, target: MixSource, parts: readonly MixSource[] = [], maxStep = 2.5): TargetPlan {
  const step = finite(maxStep) ?? 2.5;
  return planParts(partView(mix), partView(target), (Array.isArray(parts) ? parts : []).map(partView), step);
}

function masteredOf(mix: PartView, refs: readonly PartView[]): string | null {
  const crests = refs.map((r) => r.crestDb).filter((c): c is number => c !== undefined && c > 0);
  if (crests.length === 0 || mix.crestDb === undefined) return null;
  const s = mean(crests);
  if (mix.crestDb - s < 4) return null;
  return `The references are mastered (crest ${fixed(s, 1)} dB against the mix's ${fixed(mix.crestDb, 1)} dB): put a limiter on the mix while comparing (bypass it after), or the low end and transients read stronger than they will be.`;
}

export const masteredNote = (mix: MixSource, references: readonly MixSource[]): string | null =>
  masteredOf(partView(mix), (Array.isArray(references) ? references : []).map(partView));

function corridorOf(mix: PartView, refs: readonly PartView[]): MixSource {
  const mixLevel = matchLevel(mix);
  const offsets = refs.map((r) => mixLevel - matchLevel(r));
  const thirds: Third[] = [];
  for (const hz of thirdOctaves) {
    const having = refs.map((r, i) => ({ t: r.at.get(hz), o: offsets[i] })).filter((x) => x.t !== undefined);
    if (having.length === 0) continue;
    thirds.push({
      hz,
      db: mean(having.map((x) => x.t!.db + x.o)),
      l: mean(having.map((x) => x.t!.l + x.o)),
      r: mean(having.map((x) => x.t!.r + x.o)),
    });
  }
  return {
    name: refs.length === 1 ? refs[0].name : `the ${refs.length} references`,
    thirds,
    correlation: mean(refs.map((r) => r.correlation ?? 0)),
    lufs: { short: mean(refs.map((r) => r.lufs.short ?? -100)), integrated: mean(refs.map((r) => r.lufs.integrated ?? -100)) },
  };
}

export const corridorSource = (mix: MixSource, references: readonly MixSource[]): MixSource =>
  corridorOf(partView(mix), (Array.isArray(references) ? references : []).map(partView));

export interface OutsideRange {
  from: string;
  to: string;
  by_db: number;
  verdict: string;
}

export interface Corridor {
  references: { name: string; distance_db: number }[];
  closest: string | null;
  outside: OutsideRange[];
  summary: string;
}

export function referenceCorridor(mix: MixSource, references: readonly MixSource[]): Corridor {
  const m = partView(mix);
  const refs = (Array.isArray(references) ? references : []).map(partView);
  const ranked = refs
    .map((r) => ({ name: r.name, distance_db: planParts(m, r, [], 2.5).distance_db }))
    .sort((a, b) => a.distance_db - b.distance_db);
  const mixLevel = matchLevel(m);
  const offsets = refs.map((r) => mixLevel - matchLevel(r));
  const runs: { first: number; last: number; outs: number[] }[] = [];
  let open: { first: number; last: number; outs: number[]; sign: number } | undefined;
  for (const hz of distanceCentres) {
    const mine = m.at.get(hz);
    const levels = refs.map((r, i) => (r.at.get(hz)?.db ?? NaN) + offsets[i]).filter((v) => !Number.isNaN(v));
    let out = 0;
    if (mine !== undefined && levels.length > 0) {
      const lo = Math.min(...levels) - 1;
      const hi = Math.max(...levels) + 1;
      out = mine.db > hi ? mine.db - hi : mine.db < lo ? mine.db - lo : 0;
    }
    const sign = Math.sign(out);
    if (sign !== 0 && open && open.sign === sign) {
      open.last = hz;
      open.outs.push(out);
    } else if (sign !== 0) {
      open = { first: hz, last: hz, outs: [out], sign };
      runs.push(open);
    } else {
      open = undefined;
    }
  }
  const outside = runs
    .map((r) => {
      const by = mean(r.outs);
      const from = hzText(r.first);
      const to = hzText(r.last);
      const range: OutsideRange = {
        from,
        to,
        by_db: rounded(by, 1),
        verdict: `${from}-${to} sits ${fixed(Math.abs(by), 1)} dB ${by > 0 ? "above" : "below"} every reference.`,
      };
      return { range, size: Math.abs(by) };
    })
    .sort((a, b) => b.size - a.size)
    .map((x) => x.range);
  const parts: string[] = [];
  if (ranked.length > 0) {
    const near = ranked[0];
    const far = ranked[ranked.length - 1];
    const further = ranked.length > 1 ? `; furthest from ${far.name}, ${fixed(far.distance_db, 2)} dB` : "";
    parts.push(`Closest to ${near.name} (${fixed(near.distance_db, 2)} dB from it${further}).`);
  }
  parts.push(...outside.slice(0, 4).map((o) => o.verdict));
  const mastered = masteredOf(m, refs);
  if (mastered !== null) parts.push(mastered);
  return { references: ranked, closest: ranked.length > 0 ? ranked[0].name : null, outside, summary: parts.join(" ") };
}
