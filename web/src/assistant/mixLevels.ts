// What the assistant's mix reading is built on: the `MixSource` record (one
// per instance reading or snapshot), the third-octave centres and the seven
// bands, level arithmetic, number and frequency texts, stereo positions and
// the inner-group rule that keeps one sound from counting twice.
//
// Surface:
//   MixSource, Third, BandDynamics      the records the tools build
//   thirdOctaves, sevenBands            centres and bands, in order
//   levelFloor, soundDb, countsDb, noPowerDb
//   power, amplitude, dbOfPower, mean
//   hzText, fixed, rounded, signedText  texts and roundings of the verdicts
//   bandLevels(source)                  {sub: dB, ..., air: dB}
//   panPosition(third), positionName(p)
//   characterOf(transientDb)            "short" | "mixed" | "sustained"
//   isInnerGroupOf(outer, inner), dropInnerGroups(sources)
//   partView(source)                    the normalised form the modules read
//
// Records come from files other processes write, so every reader goes
// through partView: a number that is not finite counts as absent, a third
// without a finite centre or level is left out, and nothing here throws.

export interface Third {
  hz: number;
  db: number;
  l: number;
  r: number;
  s?: number;
}

export interface HarshValues {
  crest3k: number;
  crest7k: number;
  level3k: number;
  level7k: number;
}

export interface Loudness {
  momentary?: number;
  short?: number;
  integrated?: number;
}

export interface BandDynamics {
  name: string;
  midDb: number;
  sideDb: number;
  correlation?: number;
  transientDb?: number;
}

export interface MixSource {
  name: string;
  thirds: Third[];
  crestDb?: number;
  correlation?: number;
  harsh?: Partial<HarshValues>;
  lufs?: Loudness;
  truePeakDb?: number;
  bus?: boolean;
  dynamics?: BandDynamics[];
  faderDb?: number;
  hero?: boolean;
}

export const thirdOctaves: readonly number[] = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
];

export type BandName = "sub" | "kick-bass" | "low-mid" | "mid" | "presence" | "highs" | "air";

export const sevenBands: readonly { name: BandName; lo: number; hi: number }[] = [
  { name: "sub", lo: 20, hi: 60 },
  { name: "kick-bass", lo: 60, hi: 150 },
  { name: "low-mid", lo: 150, hi: 400 },
  { name: "mid", lo: 400, hi: 1500 },
  { name: "presence", lo: 1500, hi: 5000 },
  { name: "highs", lo: 5000, hi: 10000 },
  { name: "air", lo: 10000, hi: 20000 },
];

export const levelFloor = -100;
// A third has sound above this level; a band level counts above countsDb.
export const soundDb = levelFloor + 30;
export const countsDb = levelFloor + 20;
export const noPowerDb = -140;

// A third's edges lie a sixth of an octave either side of its centre.
export const thirdEdge = Math.pow(2, 1 / 6);

export const power = (db: number): number => Math.pow(10, db / 10);
export const amplitude = (db: number): number => Math.pow(10, db / 20);
export const dbOfPower = (p: number): number => (p > 0 ? 10 * Math.log10(p) : noPowerDb);

export function mean(values: readonly number[]): number {
  if (values.length === 0) return 0;
  let sum = 0;
  for (const v of values) sum += v;
  return sum / values.length;
}

export const finite = (x: unknown): number | undefined =>
  typeof x === "number" && Number.isFinite(x) ? x : undefined;

// x with d decimals, as every verdict writes it; never "-0.0".
export function fixed(x: number, d: number): string {
  const t = x.toFixed(d);
  if (t.startsWith("-") && Number(t) === 0) return t.slice(1);
  return t;
}

// x rounded to d decimals, the same value its text shows.
export const rounded = (x: number, d: number): number => Number(fixed(x, d));

// "+" before a value that shows positive.
export function signedText(x: number, d: number): string {
  const t = fixed(x, d);
  return Number(t) > 0 ? `+${t}` : t;
}

// Below 1 kHz the rounded hertz; from 1 kHz kilohertz with one decimal (none
// from 10 kHz), without trailing zeros.
export function hzText(hz: number): string {
  if (!(hz >= 1000)) return `${fixed(hz, 0)} Hz`;
  const k = hz / 1000;
  if (hz >= 10000) return `${fixed(k, 0)} kHz`;
  const t = fixed(k, 1);
  return `${t.endsWith(".0") ? t.slice(0, -2) : t} kHz`;
}

export const joinAnd = (items: readonly string[]): string => items.join(" and ");
export const joinComma = (items: readonly string[]): string => items.join(", ");

// Texts in ascending code-unit order, the same in every JavaScript engine.
export const byText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

// -1 hard left .. +1 hard right, from the amplitudes of the left and right levels.
export function panPosition(third: { l: number; r: number }): number {
  const L = amplitude(third.l);
  const R = amplitude(third.r);
  return R + L > 1e-9 ? (R - L) / (R + L) : 0;
}

export function positionName(p: number): string {
  if (p < -0.6) return "hard left";
  if (p < -0.25) return "left";
  if (p < -0.08) return "left of centre";
  if (p <= 0.08) return "centre";
  if (p <= 0.25) return "right of centre";
  if (p <= 0.6) return "right";
  return "hard right";
}

export type Character = "short" | "mixed" | "sustained";

export function characterOf(transientDb: number): Character {
  if (transientDb >= 10) return "short";
  if (transientDb <= 5) return "sustained";
  return "mixed";
}

// ---------------------------------------------------------------------------
// Normalised records

export interface CleanDynamics {
  name: string;
  midDb: number;
  sideDb: number;
  correlation?: number;
  transientDb?: number;
}

export interface PartView {
  source: MixSource;
  name: string;
  thirds: Third[]; // finite centres and levels, first of each centre, in the record's order
  at: Map<number, Third>;
  crestDb?: number;
  correlation?: number;
  harsh?: { crest?: number; level?: number };
  lufs: Loudness;
  truePeakDb?: number;
  bus: boolean;
  dynamics: CleanDynamics[];
  faderDb?: number;
  hero: boolean;
  hasSound: boolean;
}

const maxOf = (values: (number | undefined)[]): number | undefined => {
  let best: number | undefined;
  for (const v of values) if (v !== undefined && (best === undefined || v > best)) best = v;
  return best;
};

export function partView(source: MixSource): PartView {
  const raw = (source ?? {}) as Partial<MixSource> & Record<string, unknown>;
  const thirds: Third[] = [];
  const at = new Map<number, Third>();
  for (const t of Array.isArray(raw.thirds) ? raw.thirds : []) {
    const hz = finite(t?.hz);
    const db = finite(t?.db);
    if (hz === undefined || db === undefined || at.has(hz)) continue;
    const clean: Third = { hz, db, l: finite(t.l) ?? noPowerDb, r: finite(t.r) ?? noPowerDb };
    const s = finite(t.s);
    if (s !== undefined) clean.s = s;
    thirds.push(clean);
    at.set(hz, clean);
  }
  const dynamics: CleanDynamics[] = [];
  for (const d of Array.isArray(raw.dynamics) ? raw.dynamics : []) {
    if (d == null || typeof d !== "object") continue;
    const entry: CleanDynamics = {
      name: String(d.name ?? ""),
      midDb: finite(d.midDb) ?? noPowerDb,
      sideDb: finite(d.sideDb) ?? noPowerDb,
    };
    const c = finite(d.correlation);
    if (c !== undefined) entry.correlation = c;
    const tr = finite(d.transientDb);
    if (tr !== undefined) entry.transientDb = tr;
    dynamics.push(entry);
  }
  const h = raw.harsh && typeof raw.harsh === "object" ? raw.harsh : undefined;
  const harsh = h
    ? { crest: maxOf([finite(h.crest3k), finite(h.crest7k)]), level: maxOf([finite(h.level3k), finite(h.level7k)]) }
    : undefined;
  const l = raw.lufs && typeof raw.lufs === "object" ? raw.lufs : {};
  const lufs: Loudness = {};
  const m = finite(l.momentary);
  const s = finite(l.short);
  const i = finite(l.integrated);
  if (m !== undefined) lufs.momentary = m;
  if (s !== undefined) lufs.short = s;
  if (i !== undefined) lufs.integrated = i;
  return {
    source,
    name: typeof raw.name === "string" ? raw.name : String(raw.name ?? ""),
    thirds,
    at,
    crestDb: finite(raw.crestDb),
    correlation: finite(raw.correlation),
    harsh,
    lufs,
    truePeakDb: finite(raw.truePeakDb),
    bus: raw.bus === true,
    dynamics,
    faderDb: finite(raw.faderDb),
    hero: raw.hero === true,
    hasSound: thirds.some((t) => t.db > soundDb),
  };
}

// Mean of the levels at the named centres the part has.
export function meanAt(part: PartView, centres: readonly number[]): number {
  const values: number[] = [];
  for (const c of centres) {
    const t = part.at.get(c);
    if (t !== undefined) values.push(t.db);
  }
  return mean(values);
}

// The centres of the list from lo to hi, both included.
export const centresFrom = (lo: number, hi: number): number[] => thirdOctaves.filter((c) => c >= lo && c <= hi);

// A part's loudest third from 40 Hz to 16 kHz; undefined when it has none there.
export function peakDb(part: PartView): number | undefined {
  let best: number | undefined;
  for (const t of part.thirds) if (t.hz >= 40 && t.hz <= 16000 && (best === undefined || t.db > best)) best = t.db;
  return best;
}

// dB of the summed powers of the thirds with lo <= hz < hi (or <= hi when inclusive).
export function powerSumDb(part: PartView, lo: number, hi: number, inclusive = false): number {
  let p = 0;
  for (const t of part.thirds) if (t.hz >= lo && (inclusive ? t.hz <= hi : t.hz < hi)) p += power(t.db);
  return dbOfPower(p);
}

export type BandLevels = Record<BandName, number>;

function bandLevelsOf(part: PartView, level: (t: Third) => number): BandLevels {
  const out = {} as BandLevels;
  for (const b of sevenBands) {
    let p = 0;
    for (const t of part.thirds) if (t.hz >= b.lo && t.hz < b.hi) p += power(level(t));
    out[b.name] = dbOfPower(p);
  }
  return out;
}

export const partBandLevels = (part: PartView): BandLevels => bandLevelsOf(part, (t) => t.db);
export const partSideBandLevels = (part: PartView): BandLevels => bandLevelsOf(part, (t) => t.s ?? noPowerDb);

// dB of the summed powers of the thirds inside each of the seven bands.
export const bandLevels = (source: MixSource): BandLevels => partBandLevels(partView(source));

export function bandHolding(hz: number): BandName | undefined {
  for (const b of sevenBands) if (hz >= b.lo && hz < b.hi) return b.name;
  return undefined;
}

// ---------------------------------------------------------------------------
// Inner groups

const separators = " -_:";

function onlyBlankAndDigits(rest: string): boolean {
  if (rest.length < 2 || rest[0] !== " ") return false;
  for (let i = 1; i < rest.length; ++i) if (rest[i] < "0" || rest[i] > "9") return false;
  return true;
}

// True when `inner` extends `outer`'s name by a blank, "-", "_" or ":" and
// more (G - Drums and G - Drums LOW). A name that only adds a blank and
// digits is a second instance of the same name (Bass and Bass 2), not an
// inner group.
export function isInnerGroupOf(outer: string, inner: string): boolean {
  if (inner.length <= outer.length || !inner.startsWith(outer)) return false;
  const rest = inner.slice(outer.length);
  return separators.includes(rest[0]) && !onlyBlankAndDigits(rest);
}

function dropOuter<T>(items: readonly T[], nameOf: (item: T) => string): T[] {
  return items.filter((a) => {
    const outer = nameOf(a);
    return !items.some((b) => b !== a && isInnerGroupOf(outer, nameOf(b)));
  });
}

// The list without the outer groups whose inner group is in it.
export function dropInnerGroups<T extends { name: string }>(sources: readonly T[]): T[] {
  return dropOuter(sources, (s) => (typeof s?.name === "string" ? s.name : String(s?.name ?? "")));
}

export const dropInnerParts = (parts: readonly PartView[]): PartView[] => dropOuter(parts, (p) => p.name);
