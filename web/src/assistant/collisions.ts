// Judgements across parts: collisions (parts holding the same frequencies in
// the same place of the stereo field, with the kind of fix each needs),
// low-mid stacking, and cancelling between a group (or the bus) and its parts.
//
// Surface:
//   findCollisions(sources)                  Collision[], most severe first
//   collisionFix(lo, hi, a, b)               {fix, advice, characters} or null
//   collisionAdvice(lo, hi, names)           general advice by the range's centre
//   lowMidStack(sources)                     {tracks, verdict} or null
//   findCancelling(sources, thresholdDb = 4) Cancelling[], largest deficit first
// The bus never takes part in collisions or stacking; an outer group is left
// out wherever its inner group takes part (dropInnerGroups).

import {
  bandHolding,
  byText,
  characterOf,
  countsDb,
  dbOfPower,
  dropInnerParts,
  hzText,
  isInnerGroupOf,
  joinAnd,
  joinComma,
  mean,
  meanAt,
  panPosition,
  partBandLevels,
  partView,
  peakDb,
  positionName,
  power,
  fixed,
  rounded,
  soundDb,
  thirdEdge,
  thirdOctaves,
  type Character,
  type MixSource,
  type PartView,
} from "./mixLevels";

export type CollisionFixKind = "duck" | "timing" | "mirror_eq";

export interface Collision {
  from: string;
  to: string;
  lo_hz: number;
  hi_hz: number;
  position: string;
  who: string[];
  severity: number;
  advice: string;
  fix?: CollisionFixKind;
  characters?: Record<string, Character>;
}

export interface CollisionFix {
  fix: CollisionFixKind;
  advice: string;
  characters: Record<string, Character>;
}

interface Cell {
  hz: number;
  members: PartView[]; // by name
  pos: number;
  severity: number;
}

interface Range {
  first: number;
  last: number;
  members: PartView[];
  positions: number[];
  severity: number;
}

const collisionCentres = thirdOctaves.filter((c) => c >= 40 && c <= 16000);

function cellsAt(hz: number, parts: readonly PartView[], peaks: Map<PartView, number>): Cell[] {
  const holders = dropInnerParts(
    parts.filter((p) => {
      const t = p.at.get(hz);
      const peak = peaks.get(p);
      return t !== undefined && peak !== undefined && t.db > soundDb && peak - t.db <= 15;
    }),
  );
  if (holders.length < 2) return [];
  const level = (p: PartView) => p.at.get(hz)!.db;
  const loudest = Math.max(...holders.map(level));
  const close = holders
    .filter((p) => loudest - level(p) <= 6)
    .map((p) => ({ p, pos: panPosition(p.at.get(hz)!) }))
    .sort((a, b) => a.pos - b.pos);
  if (close.length < 2) return [];
  const clusters: (typeof close)[] = [];
  for (const c of close) {
    const current = clusters[clusters.length - 1];
    if (current && c.pos - current[current.length - 1].pos < 0.35) current.push(c);
    else clusters.push([c]);
  }
  const cells: Cell[] = [];
  for (const cluster of clusters) {
    if (cluster.length < 2) continue;
    const levels = cluster.map((c) => level(c.p));
    const spread = Math.max(...levels) - Math.min(...levels);
    const members = cluster.map((c) => c.p).sort((a, b) => byText(a.name, b.name));
    cells.push({
      hz,
      members,
      pos: mean(cluster.map((c) => c.pos)),
      severity: members.length * (1 - spread / 12),
    });
  }
  return cells;
}

const namesKey = (members: readonly PartView[]): string => JSON.stringify(members.map((m) => m.name));

// The character of a part at a frequency: its dynamics entry for the band
// holding it, only when that band's level counts.
function characterAt(part: PartView, hz: number): Character | undefined {
  const band = bandHolding(hz);
  const entry = part.dynamics.find((d) => d.name === band);
  if (!entry || !(entry.midDb > countsDb) || entry.transientDb === undefined) return undefined;
  return characterOf(entry.transientDb);
}

function fixFor(lo: number, hi: number, a: PartView, b: PartView): CollisionFix | null {
  const centre = Math.sqrt(lo * hi);
  const ca = characterAt(a, centre);
  const cb = characterAt(b, centre);
  if (ca === undefined || cb === undefined) return null;
  const characters: Record<string, Character> = { [a.name]: ca, [b.name]: cb };
  const range = `${hzText(lo)}-${hzText(hi)}`;
  const hero = a.hero ? a : b.hero ? b : undefined;
  if ((ca === "short" && cb === "sustained") || (ca === "sustained" && cb === "short")) {
    const short = ca === "short" ? a : b;
    const held = short === a ? b : a;
    let advice = `${short.name} is short and ${held.name} sustained in ${range}: duck ${held.name} from ${short.name} (a sidechain keyed from ${short.name}, fast attack, release with the groove, a few dB) so it gives way only on the hits. An EQ cut would thin ${held.name} all the time to fix a moment.`;
    if (hero && hero !== short) advice += ` ${hero.name} is the hero: duck it lightly, or cut ${short.name} instead.`;
    return { fix: "duck", advice, characters };
  }
  const lead = hero ?? a;
  const other = lead === a ? b : a;
  if (ca === "short" && cb === "short")
    return {
      fix: "timing",
      advice: `Both hit in ${range}: ${lead.name} and ${other.name} share the transient. Let one own it: shorten or tune ${other.name}, move it off the hit (a few ms, or another step), or cut ${other.name} there.`,
      characters,
    };
  let advice = `Both sustain in ${range}: mirror-EQ them, a 2-3 dB bell cut on ${other.name} where ${lead.name} peaks and, if it needs it, a small lift on ${lead.name} there; or pan them apart.`;
  if (hero) advice += ` ${hero.name} is the hero and keeps the space.`;
  return { fix: "mirror_eq", advice, characters };
}

// The fix for a collision between two parts over lo..hi Hz, from the
// character of each at the range's centre; null when either is unknown.
export const collisionFix = (lo: number, hi: number, a: MixSource, b: MixSource): CollisionFix | null =>
  fixFor(lo, hi, partView(a), partView(b));

export function collisionAdvice(lo: number, hi: number, names: readonly string[]): string {
  const s = joinAnd(names.slice(0, 2));
  const range = `${hzText(lo)}-${hzText(hi)}`;
  const centre = Math.sqrt(lo * hi);
  if (centre < 130)
    return `${s} share the low end: let the kick own its punch (around 50-80 Hz) and the bass the body, or sidechain the bass to the kick (fast, 2-4 dB).`;
  if (centre < 650)
    return `Mud zone: ${s} both hold ${range}. Cut 2-3 dB there on the one that matters less (pads, guitars, keys before vocals and bass), or high-pass it higher.`;
  if (centre < 2500)
    return `${s} mask each other in the mids (${range}): pan them apart, or a bell cut on the supporting part where the lead is strongest.`;
  if (centre < 8000)
    return `Presence clash (${range}): ${s} fight for the same bite. A dynamic EQ dip on the supporting part keyed from the lead, or pan them apart.`;
  return `${s} share the air (${range}): shelf the highs down on the one that should sit behind.`;
}

const soundingParts = (sources: readonly MixSource[]): PartView[] =>
  (Array.isArray(sources) ? sources : []).map(partView).filter((p) => !p.bus && p.hasSound);

export function collisionsOf(parts: readonly PartView[]): Collision[] {
  if (parts.length < 2) return [];
  const peaks = new Map<PartView, number>();
  for (const p of parts) {
    const peak = peakDb(p);
    if (peak !== undefined) peaks.set(p, peak);
  }
  const ranges: Range[] = [];
  // The ranges that end at the centre just below, by their names: a cell
  // extends the one with its names, wherever it stands in the list.
  let open = new Map<string, Range>();
  for (const hz of collisionCentres) {
    const next = new Map<string, Range>();
    for (const cell of cellsAt(hz, parts, peaks)) {
      const key = namesKey(cell.members);
      const range = open.get(key);
      if (range) {
        range.last = hz;
        range.positions.push(cell.pos);
        range.severity += cell.severity;
        next.set(key, range);
      } else {
        const fresh: Range = { first: hz, last: hz, members: cell.members, positions: [cell.pos], severity: cell.severity };
        ranges.push(fresh);
        next.set(key, fresh);
      }
    }
    open = next;
  }
  const collisions = ranges.map((r) => {
    const lo = Math.round(r.first / thirdEdge);
    const hi = Math.round(r.last * thirdEdge);
    const ordered = [...r.members.filter((m) => m.hero), ...r.members.filter((m) => !m.hero)];
    const found = ordered.length >= 2 ? fixFor(lo, hi, ordered[0], ordered[1]) : null;
    const c: Collision = {
      from: hzText(r.first),
      to: hzText(r.last),
      lo_hz: lo,
      hi_hz: hi,
      position: positionName(mean(r.positions)),
      who: r.members.map((m) => m.name),
      severity: rounded(r.severity, 1),
      advice: found ? found.advice : collisionAdvice(lo, hi, ordered.map((m) => m.name)),
    };
    if (found) {
      c.fix = found.fix;
      c.characters = found.characters;
    }
    return { c, severity: r.severity };
  });
  return collisions.sort((a, b) => b.severity - a.severity).map((x) => x.c);
}

export const findCollisions = (sources: readonly MixSource[]): Collision[] => collisionsOf(soundingParts(sources));

export interface LowMidStack {
  tracks: string[];
  verdict: string;
}

export function stackOf(parts: readonly PartView[]): LowMidStack | null {
  const heavy = dropInnerParts(
    parts.filter((p) => {
      const peak = peakDb(p);
      const present = [200, 250, 315, 400].some((c) => p.at.has(c));
      return peak !== undefined && present && peak - meanAt(p, [200, 250, 315, 400]) <= 8;
    }),
  );
  if (heavy.length < 3) return null;
  const tracks = heavy.map((p) => p.name);
  return {
    tracks,
    verdict: `${tracks.length} tracks put their weight in 200-400 Hz (${joinComma(tracks)}). Pick the one or two that own it (bass, the main chord part) and cut or high-pass the rest there; 2 dB each across three parts clears more than 6 dB on one.`,
  };
}

export const lowMidStack = (sources: readonly MixSource[]): LowMidStack | null => stackOf(soundingParts(sources));

export interface Cancelling {
  group: string;
  parts: string[];
  band: string;
  deficit_db: number;
  verdict: string;
}

export function cancellingOf(all: readonly PartView[], thresholdDb = 4): Cancelling[] {
  const threshold = Number.isFinite(thresholdDb) ? thresholdDb : 4;
  const sounding = all.filter((p) => p.hasSound);
  const found: { f: Cancelling; deficit: number }[] = [];
  for (const group of sounding) {
    const members = dropInnerParts(
      sounding.filter((p) => !p.bus && p !== group && (group.bus || isInnerGroupOf(group.name, p.name))),
    );
    if (members.length < 2) continue;
    const own = partBandLevels(group);
    const levels = members.map((p) => ({ p, bands: partBandLevels(p) }));
    for (const band of ["sub", "kick-bass"] as const) {
      const kept = levels
        .map(({ p, bands }) => ({ p, level: bands[band] + (p.faderDb ?? 0) }))
        .filter((k) => k.level > countsDb);
      if (kept.length < 2 || !(own[band] > countsDb)) continue;
      const loudest = Math.max(...kept.map((k) => k.level));
      const close = kept.filter((k) => loudest - k.level <= 10);
      let sum = 0;
      for (const k of kept) sum += power(k.level);
      const deficit = dbOfPower(sum) - own[band];
      if (close.length < 2 || !(deficit >= threshold)) continue;
      const names = close.map((k) => k.p.name);
      let verdict = `${group.name} has ${fixed(deficit, 1)} dB less ${band} than ${joinAnd(names)} add up to: they cancel there (a kick against a sub out of phase, a flipped layer, a parallel path with a different filter). Line the sub up with the kick (random phase off on the sub's oscillator, retrigger on), try a polarity flip on one (Utility Invert), and confirm with mix_contribution. EQ cannot fix it.`;
      if (kept.some((k) => k.p.faderDb === undefined))
        verdict += " (Some parts were read before their faders: a part pulled down on its fader reads louder than it plays.)";
      found.push({ f: { group: group.name, parts: names, band, deficit_db: rounded(deficit, 1), verdict }, deficit });
    }
  }
  return found.sort((a, b) => b.deficit - a.deficit).map((x) => x.f);
}

export const findCancelling = (sources: readonly MixSource[], thresholdDb = 4): Cancelling[] =>
  cancellingOf((Array.isArray(sources) ? sources : []).map(partView), thresholdDb);
