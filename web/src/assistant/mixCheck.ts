// The whole mix check: every part's reading, the collisions, low-mid
// stacking and cancelling across parts, and the bus's true peak and crest,
// ordered into one issue list.
//
// Surface:
//   mixCheck(sources, {heroes})  MixCheck (key order as below; optional keys
//                                only when they apply)
// Heroes are matched to names in any case; the sources handed in are not
// changed (the hero mark goes on copies).

import { cancellingOf, collisionsOf, stackOf, type Cancelling, type Collision, type LowMidStack } from "./collisions";
import { fixed, joinComma, partView, type Loudness, type MixSource } from "./mixLevels";
import { judgePart, type DepthPlace, type PartReading } from "./mixReading";

export interface DepthEntry {
  name: string;
  place: DepthPlace;
  score: number;
}

export interface MixCheck {
  issues: string[];
  collisions: Collision[];
  mud_stack: LowMidStack | null;
  depth: DepthEntry[];
  tracks: PartReading[];
  cancelling?: Cancelling[];
  heroes?: string[];
  note_dynamics?: string;
  bus?: { name: string; lufs?: Loudness; truePeakDb?: number; correlation?: number };
  silent?: string[];
  note?: string;
}

export const noDynamicsNote =
  "This Orvelline sends no per-band dynamics (0.16.0 does): collisions get general advice instead of duck or EQ.";
export const allSilentNote = "Everything reads silent: start playback over the section to check, then call again.";

export function mixCheck(sources: readonly MixSource[], options: { heroes?: readonly string[] } = {}): MixCheck {
  const heroes = (Array.isArray(options?.heroes) ? options.heroes : []).filter((h): h is string => typeof h === "string");
  const lowered = new Set(heroes.map((h) => h.toLowerCase()));
  const parts = (Array.isArray(sources) ? sources : []).map((s) => {
    const part = partView(s);
    if (lowered.has(part.name.toLowerCase())) part.hero = true;
    return part;
  });
  const bus = parts.find((p) => p.bus);
  const judged = parts.map(judgePart);

  const partIssues: string[] = [];
  for (const j of judged) {
    const r = j.reading;
    if (r.silent) continue;
    const say = (verdict: string) => partIssues.push(`${r.name}: ${verdict}`);
    if (r.mud && j.mudExcess! > 4) say(r.mud.verdict);
    if (r.harsh) say(r.harsh.verdict);
    if (r.phase && j.phaseCorrelation! < 0.2 && !r.phase.between_phrases) say(r.phase.verdict);
    if (r.width) r.width.verdicts.forEach(say);
    else if (r.lowWidth && j.lowSpread! > 0.25) say(r.lowWidth.verdict);
    if (r.infrasonic) say(r.infrasonic.verdict);
  }

  const sounding = parts.filter((p) => !p.bus && p.hasSound);
  const collisions = collisionsOf(sounding);
  const stack = stackOf(sounding);
  const cancelling = cancellingOf(parts);

  const issues: string[] = [];
  if (stack) issues.push(stack.verdict);
  if (bus && bus.hasSound && bus.truePeakDb !== undefined && bus.truePeakDb > 0)
    issues.push(
      `${bus.name}: true peak ${fixed(bus.truePeakDb, 1)} dBTP, over 0: it will clip after conversion and encoding. Pull the master fader down (or the limiter ceiling to -1 dBTP, -2 when the mix runs louder than -14 LUFS); nothing else needs headroom.`,
    );
  issues.push(...cancelling.slice(0, 3).reverse().map((c) => c.verdict));
  issues.push(...partIssues);
  if (bus && bus.hasSound && bus.crestDb !== undefined && bus.crestDb > 0 && bus.crestDb < 6 && (bus.lufs.short ?? -70) > -20)
    issues.push(
      `${bus.name}: crest ${fixed(bus.crestDb, 1)} dB: the punch is squashed out of it. Ease the limiter or split the gain over two stages (clip, then limit) before chasing loudness; a club or streaming player turns it down anyway.`,
    );
  for (const c of collisions.slice(0, 5)) issues.push(`Collision ${c.from}-${c.to} (${c.position}): ${c.advice}`);

  const withDepth = judged
    .filter((j) => !j.part.bus && j.reading.depth)
    .map((j) => ({ entry: { name: j.reading.name, place: j.reading.depth!.place, score: j.reading.depth!.score }, hero: j.part.hero }));
  const fronts = withDepth.filter((d) => d.entry.place === "front" && !d.hero).map((d) => d.entry.name);
  const allowed = heroes.length > 0 ? 1 : 2;
  if (fronts.length > allowed) {
    const supporting = heroes.length > 0 ? "supporting " : "";
    const heroClause = heroes.length > 0 ? ` and ${joinComma(heroes)} is the hero` : "";
    issues.push(
      `${fronts.length} ${supporting}parts read as front (${joinComma(fronts)}): a mix has one or two things up front${heroClause}. Push the supporting ones back (see depth.move).`,
    );
  }
  // Highest first; equal scores keep the sources' order (the sort is stable).
  const depth: DepthEntry[] = withDepth.map((d) => d.entry).sort((a, b) => b.score - a.score);

  const result: MixCheck = {
    issues,
    collisions,
    mud_stack: stack,
    depth,
    tracks: judged.map((j) => j.reading),
  };
  if (cancelling.length > 0) result.cancelling = cancelling;
  if (heroes.length > 0) result.heroes = [...heroes];
  if (parts.some((p) => !p.bus && p.hasSound) && !parts.some((p) => p.dynamics.length > 0))
    result.note_dynamics = noDynamicsNote;
  if (bus) {
    const b: NonNullable<MixCheck["bus"]> = { name: bus.name };
    if (Object.keys(bus.lufs).length > 0) b.lufs = { ...bus.lufs };
    if (bus.truePeakDb !== undefined) b.truePeakDb = bus.truePeakDb;
    if (bus.correlation !== undefined) b.correlation = bus.correlation;
    result.bus = b;
  }
  const silent = judged.filter((j) => j.reading.silent).map((j) => j.reading.name);
  if (silent.length > 0 && silent.length < judged.length) result.silent = silent;
  if (silent.length === judged.length) result.note = allSilentNote;
  return result;
}

