// Before and after a mix move, and what each part adds to the bus.
//
// Surface:
//   isBusName(name)                              the mix-bus naming rule
//   readingSource(reading, busName?)             the MixSource of a readings file
//   mixPicture(readings, busName?, heroes?)      {issues, bus, parts}
//   pictureChange(before, after)                 the difference, rounded to one decimal
//   contributionRegions(full, withouts, spread)  per part {part, regions, adds, cancels, verdict}
// A reading's bus is the instance named like busName (any case) when one is
// given, else any whose name holds a bus word (master, main, ...) as a whole word.

import { mixCheck } from "./mixCheck";
import {
  bandLevels,
  finite,
  fixed,
  joinComma,
  noPowerDb,
  partBandLevels,
  partView,
  rounded,
  sevenBands,
  type BandDynamics,
  type BandLevels,
  type BandName,
  type MixSource,
  type Third,
} from "./mixLevels";

const busWords = ["master", "main", "mix bus", "mixbus", "2 bus", "2bus", "stereo out", "pre-master", "premaster"];

const isWordChar = (c: string | undefined): boolean =>
  c !== undefined && ((c >= "a" && c <= "z") || (c >= "0" && c <= "9") || c === "_");

function holdsWord(text: string, word: string): boolean {
  for (let i = text.indexOf(word); i >= 0; i = text.indexOf(word, i + 1))
    if (!isWordChar(text[i - 1]) && !isWordChar(text[i + word.length])) return true;
  return false;
}

export function isBusName(name: string): boolean {
  const lower = String(name ?? "").toLowerCase();
  return busWords.some((w) => holdsWord(lower, w));
}

// The fields of a readings file that the mix reading uses.
export interface ReadingsLike {
  instance?: string;
  thirds?: unknown;
  meters?: {
    crestDb?: number;
    correlation?: number;
    harsh?: Record<string, number>;
    lufs?: Record<string, number>;
    maxTruePeakDb?: number;
  };
  dynamics?: unknown;
}

export function readingSource(reading: ReadingsLike, busName?: string): MixSource {
  const r = (reading ?? {}) as ReadingsLike;
  const name = typeof r.instance === "string" ? r.instance : "";
  const meters = r.meters && typeof r.meters === "object" ? r.meters : {};
  const thirds: Third[] = [];
  for (const t of Array.isArray(r.thirds) ? r.thirds : []) {
    if (t == null || typeof t !== "object") continue;
    const third = { hz: t.hz, db: t.db, l: t.l, r: t.r } as Third;
    if (t.s !== undefined) third.s = t.s;
    thirds.push(third);
  }
  const bus =
    typeof busName === "string" && busName !== "" ? name.toLowerCase() === busName.toLowerCase() : isBusName(name);
  const source: MixSource = { name, thirds };
  const crest = finite(meters.crestDb);
  if (crest !== undefined) source.crestDb = crest;
  const correlation = finite(meters.correlation);
  if (correlation !== undefined) source.correlation = correlation;
  if (meters.harsh && typeof meters.harsh === "object") {
    source.harsh = {};
    for (const key of ["crest3k", "crest7k", "level3k", "level7k"] as const) {
      const v = finite(meters.harsh[key]);
      if (v !== undefined) source.harsh[key] = v;
    }
  }
  if (meters.lufs && typeof meters.lufs === "object") {
    const l = meters.lufs;
    source.lufs = {};
    for (const key of ["momentary", "short", "integrated"] as const) {
      const v = finite(l[key]);
      if (v !== undefined) source.lufs[key] = v;
    }
  }
  const peak = finite(meters.maxTruePeakDb);
  if (peak !== undefined) source.truePeakDb = peak;
  source.bus = bus;
  if (Array.isArray(r.dynamics) && r.dynamics.length > 0) source.dynamics = r.dynamics as BandDynamics[];
  return source;
}

export interface MixPicture {
  issues: string[];
  bus: { name: string; lufs_short: number; true_peak: number; correlation: number; crest: number; bands: BandLevels } | null;
  parts: Record<string, { lufs_short: number; bands: BandLevels }>;
}

export function mixPicture(readings: readonly ReadingsLike[], busName?: string, heroes: readonly string[] = []): MixPicture {
  const sources = (Array.isArray(readings) ? readings : []).map((r) => readingSource(r, busName));
  const issues = mixCheck(sources, { heroes }).issues;
  const bus = sources.find((s) => s.bus);
  const parts: MixPicture["parts"] = {};
  for (const s of sources)
    if (!s.bus) parts[s.name] = { lufs_short: s.lufs?.short ?? -70, bands: bandLevels(s) };
  return {
    issues,
    bus: bus
      ? {
          name: bus.name,
          lufs_short: bus.lufs?.short ?? -70,
          true_peak: bus.truePeakDb ?? -70,
          correlation: bus.correlation ?? 1,
          crest: bus.crestDb ?? 0,
          bands: bandLevels(bus),
        }
      : null,
    parts,
  };
}

export interface BusChange {
  loudness_db: number;
  true_peak_db: number;
  correlation: number;
  crest_db: number;
  bands_db: Partial<Record<BandName, number>>;
  bands_matched_db: Partial<Record<BandName, number>>;
  now: { lufs_short: number; true_peak: number };
}

export interface PictureChange {
  bus?: BusChange;
  loudness_note?: string;
  parts?: Record<string, { loudness_db: number }>;
  issues_gone: string[];
  issues_new: string[];
  issues_now: number;
}

const r1 = (x: number): number => rounded(x, 1);
const num = (x: unknown, fallback: number): number => finite(x) ?? fallback;
const textList = (x: unknown): string[] => (Array.isArray(x) ? x.filter((i): i is string => typeof i === "string") : []);

export function pictureChange(before: MixPicture, after: MixPicture): PictureChange {
  const change: PictureChange = { issues_gone: [], issues_new: [], issues_now: 0 };
  const a = before?.bus;
  const b = after?.bus;
  if (a && b) {
    const o = num(b.lufs_short, -70) - num(a.lufs_short, -70);
    const bands_db: BusChange["bands_db"] = {};
    const bands_matched_db: BusChange["bands_matched_db"] = {};
    for (const { name } of sevenBands) {
      const x = num(a.bands?.[name], noPowerDb);
      const y = num(b.bands?.[name], noPowerDb);
      const d = r1(y - x);
      if (Math.abs(d) >= 0.3) bands_db[name] = d;
      const m = r1(y - x - o);
      if (x >= -100 && y >= -100 && Math.abs(m) >= 0.3) bands_matched_db[name] = m;
    }
    const loudness = r1(o);
    change.bus = {
      loudness_db: loudness,
      true_peak_db: r1(num(b.true_peak, -70) - num(a.true_peak, -70)),
      correlation: r1(num(b.correlation, 1) - num(a.correlation, 1)),
      crest_db: r1(num(b.crest, 0) - num(a.crest, 0)),
      bands_db,
      bands_matched_db,
      now: { lufs_short: r1(num(b.lufs_short, -70)), true_peak: r1(num(b.true_peak, -70)) },
    };
    if (Math.abs(loudness) >= 0.5) {
      const louder = loudness > 0;
      change.loudness_note =
        `The move made the mix ${fixed(Math.abs(loudness), 1)} LU ${louder ? "louder" : "quieter"}, and ${louder ? "louder" : "quieter"} reads as ${louder ? "better" : "worse"} at first. Judge it by bands_matched_db (the tone with the level taken out)` +
        (Object.keys(bands_matched_db).length === 0 ? ": nothing changes there, so the move is mostly level" : "") +
        `; to hear it fairly, trim its fader by ${fixed(-loudness, 1)} dB and A/B.`;
    }
  }
  const parts: Record<string, { loudness_db: number }> = {};
  const beforeParts = before?.parts ?? {};
  const afterParts = after?.parts ?? {};
  for (const name of Object.keys(beforeParts)) {
    if (!Object.prototype.hasOwnProperty.call(afterParts, name)) continue;
    const d = r1(num(afterParts[name]?.lufs_short, -70) - num(beforeParts[name]?.lufs_short, -70));
    if (Math.abs(d) >= 0.5) parts[name] = { loudness_db: d };
  }
  if (Object.keys(parts).length > 0) change.parts = parts;
  const was = textList(before?.issues);
  const now = textList(after?.issues);
  change.issues_gone = was.filter((i) => !now.includes(i));
  change.issues_new = now.filter((i) => !was.includes(i));
  change.issues_now = now.length;
  return change;
}

export interface Contribution {
  part: string;
  regions: Record<BandName, number>;
  adds: BandName[];
  cancels: BandName[];
  verdict: string;
}

export function contributionRegions(
  full: MixSource,
  withouts: readonly { part: string; bus: MixSource }[],
  spread: number | Partial<Record<string, number>> = 0.7,
): Contribution[] {
  const spreadOf = (band: BandName): number => {
    if (typeof spread === "number") return finite(spread) ?? 0.7;
    return finite(spread?.[band]) ?? 0.7;
  };
  const threshold = {} as Record<BandName, number>;
  for (const { name } of sevenBands) threshold[name] = Math.max(1.5, 2 * spreadOf(name));
  const smallest = Math.min(...sevenBands.map((b) => threshold[b.name]));
  const whole = partBandLevels(partView(full));
  return (Array.isArray(withouts) ? withouts : []).map((w) => {
    const part = String(w?.part ?? "");
    const muted = partBandLevels(partView(w?.bus));
    const regions = {} as Record<BandName, number>;
    for (const { name } of sevenBands) regions[name] = r1(whole[name] - muted[name]);
    const bands = sevenBands.map((b) => b.name);
    const adds = bands.filter((b) => regions[b] >= threshold[b]);
    const cancels = bands.filter((b) => regions[b] <= -threshold[b]);
    let verdict: string;
    if (cancels.length > 0) {
      const v = cancels.reduce((m, b) => (regions[b] < regions[m] ? b : m));
      const others = cancels.filter((b) => b !== v);
      verdict =
        `${part} takes ${fixed(-regions[v], 1)} dB out of the ${v}` +
        (others.length > 0 ? ` (and ${joinComma(others)})` : "") +
        ": it is out of phase with what it joins there. A parallel path that skips a filter or delay the dry path has, a flipped polarity or a layer fighting its twin; route it through the same stem, flip it or high-pass it.";
    } else if (adds.length === 0) {
      verdict = `${part} adds nothing the bus can measure here (under ${fixed(smallest, 1)} dB anywhere): masked, too quiet, or not playing in this section.`;
    } else {
      const v = adds.reduce((m, b) => (regions[b] > regions[m] ? b : m));
      verdict = `${part} carries the ${joinComma(adds)} (most in the ${v}, +${fixed(regions[v], 1)} dB).`;
      if (adds.includes("low-mid") && regions["low-mid"] >= 3)
        verdict += " It is a big share of the low-mids: if the mix is muddy, start here.";
    }
    return { part, regions, adds, cancels, verdict };
  });
}
