// The reading of one part: mud, harshness, phase and mono safety, low-end
// width, depth, width per band, character per band and energy under 30 Hz,
// each with the verdict a producer can act on.
//
// Surface:
//   readPart(source)       {name, silent, mud, harsh, phase, lowWidth, depth, width?, character?, infrasonic?}
//   readPartDepth(source)  {score, place, cues, move}
//   readWidth(source)      {bands, verdicts} or undefined
//   readCharacter(source)  {band: "short" | "mixed" | "sustained"} or undefined
//   readInfrasonic(source) {excessDb, verdict} or undefined
// Thresholds compare the unrounded figures unless a rounded result field is
// named; texts show the rounded ones.

import {
  amplitude,
  characterOf,
  countsDb,
  dbOfPower,
  fixed,
  hzText,
  joinAnd,
  joinComma,
  mean,
  meanAt,
  panPosition,
  partBandLevels,
  partSideBandLevels,
  partView,
  power,
  powerSumDb,
  rounded,
  sevenBands,
  signedText,
  soundDb,
  type Character,
  type MixSource,
  type PartView,
} from "./mixLevels";

export interface MudReading {
  excessDb: number;
  at: string;
  verdict: string;
}

export interface HarshReading {
  crestDb: number;
  forwardDb: number;
  verdict: string;
}

export interface PhaseReading {
  correlation: number;
  verdict: string;
  between_phrases: boolean;
}

export interface LowWidthReading {
  spread: number;
  verdict: string;
}

export interface DepthCue {
  cue: "brightness" | "attack" | "width" | "air";
  value: string;
  score: number;
}

export type DepthPlace = "back" | "middle" | "front";

export interface DepthReading {
  score: number;
  place: DepthPlace;
  cues: DepthCue[];
  move: { back: string; front: string };
}

export interface WidthBand {
  band: string;
  side_minus_mid_db: number;
  correlation?: number;
  mono_loss_db: number;
}

export interface WidthReading {
  bands: WidthBand[];
  verdicts: string[];
}

export interface InfrasonicReading {
  excessDb: number;
  verdict: string;
}

export interface PartReading {
  name: string;
  silent: boolean;
  mud: MudReading | null;
  harsh: HarshReading | null;
  phase: PhaseReading | null;
  lowWidth: LowWidthReading | null;
  depth: DepthReading | null;
  width?: WidthReading;
  character?: Record<string, Character>;
  infrasonic?: InfrasonicReading;
}

const lowMids = [200, 250, 315, 400, 500];

// Mud with its unrounded excess, which the mix check compares.
export function mudOf(part: PartView): { excess: number; reading: MudReading } {
  const excess = meanAt(part, lowMids) - mean([meanAt(part, [100, 125, 160]), meanAt(part, [630, 800, 1000])]);
  let peak: { hz: number; db: number } | undefined;
  for (const c of lowMids) {
    const t = part.at.get(c);
    if (t !== undefined && (peak === undefined || t.db > peak.db)) peak = t;
  }
  const at = peak ? hzText(peak.hz) : "";
  let verdict = "Clear in the low mids.";
  if (excess > 4)
    verdict = `Muddy: the low mids sit ${fixed(excess, 1)} dB over their neighbours, most at ${at}. Solo that band in Orvelline to hear it, then a 2-3 dB bell cut there (Q about 1.5), or a high-pass if the part needs no low end.`;
  else if (excess > 2)
    verdict = `A little full around ${at} (+${fixed(excess, 1)} dB); fine alone, watch it when other parts stack there.`;
  return { excess, reading: { excessDb: rounded(excess, 1), at, verdict } };
}

function harshOf(part: PartView): HarshReading | null {
  const crest = part.harsh?.crest;
  const level = part.harsh?.level;
  if (crest === undefined || level === undefined) return null;
  const forward = meanAt(part, [2500, 3150, 4000, 5000, 6300]) - meanAt(part, [630, 800, 1000, 1250]);
  if (!(forward > 2 && level > -60)) return null;
  const verdict =
    crest > 10
      ? `Upper mids spike in the attacks (crest ${fixed(crest, 1)} dB, ${fixed(forward, 1)} dB over the mids): tame the transients (a fast compressor or a transient shaper), not an EQ cut.`
      : `Upper mids are steady and forward (${fixed(forward, 1)} dB over the mids): tonal harshness, a bell cut around 3-5 kHz or a dynamic EQ.`;
  return { crestDb: rounded(crest, 1), forwardDb: rounded(forward, 1), verdict };
}

function phaseOf(part: PartView): PhaseReading | null {
  const c = part.correlation;
  if (c === undefined) return null;
  const { momentary, short } = part.lufs;
  const betweenPhrases = momentary !== undefined && short !== undefined && momentary < short - 6;
  let verdict = "Mono-safe.";
  if (c < 0.2 && betweenPhrases)
    verdict = `Read between phrases (momentary ${fixed(short! - momentary!, 0)} dB under short-term): that is the tails, reverb and ping-pong echoes, not the part. Read it again while it plays before changing anything.`;
  else if (c < -0.2) verdict = "Out of phase: L and R cancel in mono. Check polarity, a stereo widener or a mis-aligned double.";
  else if (c < 0.2) verdict = "Very wide: it will thin out in mono. Narrow it or keep it off the centre parts.";
  return { correlation: rounded(c, 2), verdict, between_phrases: betweenPhrases && c < 0.2 };
}

export function lowWidthOf(part: PartView): { spread: number; reading: LowWidthReading } | null {
  const low = part.thirds.filter((t) => t.hz >= 40 && t.hz < 150 && t.db > soundDb);
  if (low.length === 0) return null;
  const spread = mean(low.map((t) => Math.abs(panPosition(t))));
  const verdict =
    spread > 0.25
      ? "The low end is off-centre or wide: mono it below about 120 Hz (Utility Bass Mono) so it hits the same in every system."
      : "Low end centred.";
  return { spread, reading: { spread: rounded(spread, 2), verdict } };
}

const clamp01 = (x: number): number => Math.min(1, Math.max(0, x));

const depthMoves = {
  back: "Push it back: high-cut around 6-9 kHz, more of the reverb send (pre-delay short), soften the attack (slower transient or a gentle compressor), widen it a little, a dB or two quieter.",
  front:
    "Bring it forward: keep or lift the 3-8 kHz presence and air, dry it (less send, or a short pre-delayed room), keep the transients (faster attack off, or a transient shaper), narrow it toward the centre.",
};

// The figures behind the depth cues, before they become scores.
export function depthFigures(part: PartView): { centroid: number; air: number; width: number; crest: number } {
  let sum = 0;
  let weighted = 0;
  let high = 0;
  let diff = 0;
  let both = 0;
  for (const t of part.thirds) {
    const p = power(t.db);
    sum += p;
    weighted += t.hz * p;
    if (t.hz >= 6300) high += p;
    if (t.hz >= 60 && t.hz <= 16000) {
      const L = amplitude(t.l);
      const R = amplitude(t.r);
      diff += Math.abs(R - L);
      both += L + R;
    }
  }
  return {
    centroid: sum > 0 ? weighted / sum : 0,
    air: sum > 0 ? 10 * Math.log10(high / sum + 1e-12) : -100,
    width: both > 0 ? diff / both : 0,
    crest: part.crestDb ?? 0,
  };
}

function depthOf(part: PartView): DepthReading {
  const f = depthFigures(part);
  const scores = {
    brightness: clamp01(Math.log2(Math.max(f.centroid, 100) / 400) / Math.log2(4000 / 400)),
    attack: clamp01((f.crest - 6) / 12),
    width: clamp01(1 - f.width / 0.6),
    air: clamp01((f.air + 30) / 24),
  };
  const score = mean([scores.brightness, scores.attack, scores.width, scores.air]);
  const place: DepthPlace = score < 0.38 ? "back" : score > 0.62 ? "front" : "middle";
  return {
    score: rounded(score, 2),
    place,
    cues: [
      { cue: "brightness", value: hzText(f.centroid), score: rounded(scores.brightness, 2) },
      { cue: "attack", value: `${fixed(f.crest, 1)} dB crest`, score: rounded(scores.attack, 2) },
      { cue: "width", value: `${fixed(f.width * 100, 0)}%`, score: rounded(scores.width, 2) },
      { cue: "air", value: `${fixed(f.air, 0)} dB above 6 kHz`, score: rounded(scores.air, 2) },
    ],
    move: { ...depthMoves },
  };
}

export const readPartDepth = (source: MixSource): DepthReading => depthOf(partView(source));

const lowBands = new Set(["sub", "kick-bass"]);

function widthOf(part: PartView): WidthReading | undefined {
  let entries: { band: string; mid: number; side: number; correlation?: number }[];
  if (part.dynamics.length > 0) {
    entries = part.dynamics.map((d) => ({ band: d.name, mid: d.midDb, side: d.sideDb, correlation: d.correlation }));
  } else if (part.thirds.some((t) => t.s !== undefined)) {
    const mid = partBandLevels(part);
    const side = partSideBandLevels(part);
    entries = sevenBands.map((b) => ({ band: b.name, mid: mid[b.name], side: side[b.name] }));
  } else {
    return undefined;
  }
  const total = (e: { mid: number; side: number }) => dbOfPower(power(e.mid) + power(e.side));
  const largest = Math.max(...entries.map(total));
  const kept = entries.filter((e) => e.mid > countsDb && total(e) >= largest - 24);
  if (kept.length === 0) return undefined;
  // Key order: band, side_minus_mid_db, correlation (when given), mono_loss_db.
  const ordered: WidthBand[] = kept.map((e) => {
    const band = { band: e.band, side_minus_mid_db: rounded(e.side - e.mid, 1) } as WidthBand;
    if (e.correlation !== undefined) band.correlation = rounded(e.correlation, 2);
    band.mono_loss_db = rounded(10 * Math.log10((power(e.mid) + power(e.side)) / Math.max(power(e.mid), 1e-14)), 1);
    return band;
  });
  const verdicts: string[] = [];
  const low = ordered.filter((b) => lowBands.has(b.band) && b.side_minus_mid_db > -12);
  if (low.length > 0) {
    const most = Math.max(...low.map((b) => b.side_minus_mid_db));
    const n = rounded(most, 0);
    const how =
      n < 0 ? `only ${fixed(Math.abs(most), 0)} dB under the mid` : n > 0 ? `${fixed(most, 0)} dB over the mid` : "level with the mid";
    verdicts.push(
      `Not mono in the low end: the side is ${how} in the ${joinAnd(low.map((b) => b.band))}. Mono it below about 100-120 Hz (Utility Bass Mono) and keep the width above, where it can be heard: a fully mono bass loses its upper width too.`,
    );
  }
  const over = ordered.filter((b) => !lowBands.has(b.band) && b.side_minus_mid_db >= 0);
  if (over.length > 0) {
    const loss = Math.max(...over.map((b) => b.mono_loss_db));
    verdicts.push(
      `Side at or over mid in the ${joinComma(over.map((b) => b.band))}: ${over.length > 1 ? "those bands thin" : "that band thins"} out in mono (up to ${fixed(loss, 1)} dB). Narrow it there (a mid/side EQ, less widener) and check in mono.`,
    );
  }
  const flipped = ordered.filter((b) => b.correlation !== undefined && b.correlation < -0.2);
  if (flipped.length > 0) {
    const lowest = Math.min(...flipped.map((b) => b.correlation!));
    verdicts.push(
      `Out of phase in the ${joinComma(flipped.map((b) => b.band))} (correlation ${fixed(lowest, 2)}): it cancels there in mono. A widener, a mis-aligned double or a flipped side.`,
    );
  }
  return { bands: ordered, verdicts };
}

export const readWidth = (source: MixSource): WidthReading | undefined => widthOf(partView(source));

function characterOfPart(part: PartView): Record<string, Character> | undefined {
  const entries = part.dynamics.filter((d) => d.transientDb !== undefined);
  if (entries.length === 0) return undefined;
  const loudest = Math.max(...part.dynamics.map((d) => d.midDb));
  const kept = entries.filter((d) => d.midDb > countsDb && d.midDb >= loudest - 24);
  if (kept.length === 0) return undefined;
  const out: Record<string, Character> = {};
  for (const d of kept) out[d.name] = characterOf(d.transientDb!);
  return out;
}

export const readCharacter = (source: MixSource): Record<string, Character> | undefined =>
  characterOfPart(partView(source));

function infrasonicOf(part: PartView): InfrasonicReading | undefined {
  const under = powerSumDb(part, -Infinity, 30);
  const ref = powerSumDb(part, 40, 63, true);
  if (under < soundDb || ref < soundDb || under - ref < -3) return undefined;
  const excess = under - ref;
  return {
    excessDb: rounded(excess, 1),
    verdict: `Energy under 30 Hz about as strong as 40-63 Hz (${signedText(excess, 1)} dB): little of it is heard and it eats the limiter. A gentle high-pass at 20-25 Hz, 12 dB/oct on a kick or bass (steeper cuts smear the transient), and check the sub's tuning and distortion first.`,
  };
}

export const readInfrasonic = (source: MixSource): InfrasonicReading | undefined => infrasonicOf(partView(source));

// The reading with the unrounded figures the mix check's rules compare.
export interface PartJudgement {
  part: PartView;
  reading: PartReading;
  mudExcess?: number;
  lowSpread?: number;
  phaseCorrelation?: number;
}

export function judgePart(part: PartView): PartJudgement {
  const silent = !part.hasSound;
  const mud = silent ? null : mudOf(part);
  const low = lowWidthOf(part);
  const reading: PartReading = {
    name: part.name,
    silent,
    mud: mud ? mud.reading : null,
    harsh: silent ? null : harshOf(part),
    phase: silent ? null : phaseOf(part),
    lowWidth: low ? low.reading : null,
    depth: silent ? null : depthOf(part),
  };
  if (!silent) {
    const width = widthOf(part);
    if (width) reading.width = width;
    const character = characterOfPart(part);
    if (character) reading.character = character;
    const infrasonic = infrasonicOf(part);
    if (infrasonic) reading.infrasonic = infrasonic;
  }
  return {
    part,
    reading,
    mudExcess: mud?.excess,
    lowSpread: low?.spread,
    phaseCorrelation: silent ? undefined : part.correlation,
  };
}

export const readPart = (source: MixSource): PartReading => judgePart(partView(source)).reading;
