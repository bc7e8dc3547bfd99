// How far forward or back a source sounds: four cues read from its spectrum,
// its crest and its width; where this track and the reference compete; and
// the stereo position of a source from its two sides.
import { amplitudeDb, dbPowers } from "./levels";
import { semitoneBandCentre, spectrumZones } from "./zones";
import { fixed, hertzText } from "../format/units";

export interface DepthCue {
  label: string;
  value: string;
  score: number;
  hint: string;
}

export interface DepthReading {
  score: number;
  cues: DepthCue[];
}

export interface CompetingZone {
  zone: string;
  lo: number;
  hi: number;
  mainDb: number;
  refDb: number;
  sharedDb: number;
}

export const clamp01 = (x: number): number => (x > 1 ? 1 : x > 0 ? x : 0);
const level = amplitudeDb;

export function depthPlace(score: number): "Front" | "Mid" | "Back" {
  return score >= 0.66 ? "Front" : score >= 0.36 ? "Mid" : "Back";
}

export function scoreDepth(centroid: number, airDb: number, crestDb: number, width: number): DepthReading {
  const cues: DepthCue[] = [
    {
      label: "Brightness",
      value: hertzText(centroid),
      score: clamp01(Math.log2(Math.max(centroid, 100) / 400) / Math.log2(10)),
      hint: "spectral centroid; distance and reverb pull it down",
    },
    {
      label: "Attack",
      value: `${fixed(crestDb, 1)} dB crest`,
      score: clamp01((crestDb - 6) / 12),
      hint: "peak over RMS; punchy reads close, smeared reads far",
    },
    {
      label: "Width",
      value: `${Math.round(width * 100)}%`,
      score: clamp01(1 - width / 0.6),
      hint: "how far energy spreads from centre; narrow reads close",
    },
    {
      label: "Air",
      value: `${fixed(airDb, 0)} dB >6k`,
      score: clamp01((airDb + 30) / 24),
      hint: "share of energy above 6 kHz; only survives up close",
    },
  ];
  return { score: cues.reduce((s, c) => s + c.score, 0) / cues.length, cues };
}

// Centroid and the share above 6 kHz over the points with 20 <= f <= 20000.
function centroidAndAir(values: ArrayLike<number>, frequency: (i: number) => number, first: number): { centroid: number; airDb: number } {
  const powers = dbPowers(values);
  let sum = 0;
  let weighted = 0;
  let air = 0;
  for (let i = first; i < values.length; ++i) {
    const f = frequency(i);
    if (f < 20) continue;
    if (f > 20000) break;
    const p = powers[i];
    sum += p;
    weighted += f * p;
    if (f >= 6000) air += p;
  }
  if (!(sum > 0)) return { centroid: 0, airDb: -100 };
  return { centroid: weighted / sum, airDb: 10 * Math.log10(air / sum + 1e-12) };
}

// How far the two sides' amplitudes differ, over the points with
// 60 <= f <= 16000; 0 without data.
function sideWidth(L: ArrayLike<number> | null, R: ArrayLike<number> | null, frequency: (i: number) => number, first: number): number {
  if (L === null || R === null) return 0;
  const n = Math.min(L.length, R.length);
  const powersL = dbPowers(L);
  const powersR = dbPowers(R);
  let diff = 0;
  let total = 0;
  for (let i = first; i < n; ++i) {
    const f = frequency(i);
    if (f < 60) continue;
    if (f > 16000) break;
    const aL = Math.sqrt(powersL[i]);
    const aR = Math.sqrt(powersR[i]);
    if (!(aL + aR > 1e-9)) continue;
    diff += Math.abs(aR - aL);
    total += aL + aR;
  }
  return total > 0 ? diff / total : 0;
}

// The width of a snapshot or peer trace from its two band sides.
export const bandsWidth = (bandsL: ArrayLike<number> | null, bandsR: ArrayLike<number> | null): number =>
  sideWidth(bandsL, bandsR, semitoneBandCentre, 0);

export function readDepth(
  avg: ArrayLike<number> | null,
  spaceL: ArrayLike<number> | null,
  spaceR: ArrayLike<number> | null,
  sampleRate: number,
  block: number,
  spaceBlock: number,
  peak: number,
  rms: number,
  width?: number,
): DepthReading | null {
  if (avg === null || !(rms > 1e-6)) return null;
  const binHz = sampleRate / block;
  const { centroid, airDb } = centroidAndAir(avg, (i) => i * binHz, 1);
  const spaceHz = sampleRate / spaceBlock;
  const w = width ?? sideWidth(spaceL, spaceR, (i) => i * spaceHz, 1);
  return scoreDepth(centroid, airDb, level(peak) - level(rms), w);
}

export function depthFromBands(
  bands: ArrayLike<number>,
  bandsL: ArrayLike<number> | null,
  bandsR: ArrayLike<number> | null,
  peak: number,
  rms: number,
): DepthReading | null {
  if (bands.length < 4 || !(rms > 1e-6)) return null;
  const { centroid, airDb } = centroidAndAir(bands, semitoneBandCentre, 0);
  return scoreDepth(centroid, airDb, level(peak) - level(rms), bandsWidth(bandsL, bandsR));
}

export function competingZones(
  mainAvg: ArrayLike<number> | null,
  refAvg: ArrayLike<number> | null,
  sampleRate: number,
  block: number,
): CompetingZone[] {
  if (mainAvg === null || refAvg === null || mainAvg.length !== refAvg.length) return [];
  const binHz = sampleRate / block;
  // pow, not the shared table: zones that share alike are ordered by the
  // last bits of their sums
  const power = (db: number) => Math.pow(10, db / 10);
  const out: CompetingZone[] = [];
  for (const z of spectrumZones) {
    let main = 0;
    let ref = 0;
    let shared = 0;
    let count = 0;
    for (let i = 1; i < mainAvg.length; ++i) {
      const f = i * binHz;
      if (f < z.lo) continue;
      if (f >= z.hi) break;
      const pm = power(mainAvg[i]);
      const pr = power(refAvg[i]);
      main += pm;
      ref += pr;
      shared += Math.min(pm, pr);
      ++count;
    }
    if (count === 0) continue;
    const db = (sum: number) => 10 * Math.log10(sum / count + 1e-14);
    out.push({ zone: z.name, lo: z.lo, hi: z.hi, mainDb: db(main), refDb: db(ref), sharedDb: db(shared) });
  }
  return out.sort((a, b) => b.sharedDb - a.sharedDb);
}

// -1 (left) to 1 (right): the power-weighted balance of the two sides over
// 60 Hz to 16 kHz; bins from 1 or bands from 0.
export function estimatePan(
  L: ArrayLike<number> | null,
  R: ArrayLike<number> | null,
  bands: boolean,
  sampleRate = 48000,
  block = 8192,
): number {
  if (L === null || R === null) return 0;
  const n = Math.min(L.length, R.length);
  const frequency = bands ? semitoneBandCentre : (i: number) => (i * sampleRate) / block;
  const powersL = dbPowers(L);
  const powersR = dbPowers(R);
  let weighted = 0;
  let total = 0;
  let values = 0;
  for (let i = bands ? 0 : 1; i < n; ++i) {
    const f = frequency(i);
    if (f < 60) continue;
    if (f > 16000) break;
    const pL = powersL[i];
    const pR = powersR[i];
    const p = pL + pR;
    if (!(p > 1e-11)) continue;
    const sl = Math.sqrt(pL);
    const sr = Math.sqrt(pR);
    weighted += p * ((sr - sl) / (sr + sl + 1e-12));
    total += p;
    ++values;
  }
  return values < 4 || !(total > 0) ? 0 : weighted / total;
}

// ---------------------------------------------------------------------------
// Texts of the depth view

// The refs' values of one cue as "<min> to <max> <unit>": whole numbers as
// they are, else one decimal; a single value as it is.
export function refsRange(values: readonly string[]): string {
  if (values.length === 0) return "";
  const parsed = values.map((v) => /^(-?\d+(?:\.\d+)?)\s*(.*)$/.exec(v));
  const units = new Set(parsed.map((p) => (p === null ? null : p[2])));
  if (values.length === 1 || parsed.some((p) => p === null) || units.size !== 1) {
    if (new Set(values).size === 1) return values[0];
    return `${values[0]} to ${values[values.length - 1]}`;
  }
  const numbers = parsed.map((p) => Number(p![1]));
  const unit = parsed[0]![2];
  const fmt = (n: number) => (Number.isInteger(n) ? `${n}` : fixed(n, 1));
  const lo = Math.min(...numbers);
  const hi = Math.max(...numbers);
  const sep = unit === "%" || unit === "" ? "" : " ";
  return lo === hi ? `${fmt(lo)}${sep}${unit}` : `${fmt(lo)} to ${fmt(hi)}${sep}${unit}`;
}

// Who holds more of a zone: "level" within 1.5 dB, else the louder side.
export function zoneLead(mainDb: number, refDb: number): string {
  const d = mainDb - refDb;
  if (Math.abs(d) < 1.5) return "level";
  return d > 0 ? `main +${Math.round(d)} dB` : `ref +${Math.round(-d)} dB`;
}

export const zoneFill = (sharedDb: number, topDb: number): number => clamp01(1 + (sharedDb - topDb) / 30);

export const zoneRangeText = (lo: number, hi: number): string => `${hertzText(lo)}–${hertzText(hi)}`;
