// The spectrum plot's maths: note names, the frequency and level
// scales with their grids, the eased auto range, curves from bins and bands,
// the swept band, wheel zoom, hover texts and the envelope test against the
// overlaid snapshots.
import { semitoneBandCentre, spectrumZones, zoneAt } from "./zones";
import { dbPowers, powerPerDb } from "./levels";
import { compactHertz, pointedHertz } from "../format/units";

const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

export function noteName(hz: number): string {
  const m = Math.round(69 + 12 * Math.log2(hz / 440));
  return `${noteNames[((m % 12) + 12) % 12]}${Math.floor(m / 12) - 1}`;
}

export const isPositiveNumber = (v: number): boolean => Number.isFinite(v) && v > 0;

// ---------------------------------------------------------------------------
// Scales

export type SpectrumScale = "lin" | "log" | "st";

export interface FrequencyRange {
  lo: number;
  hi: number;
}

export const spectrumLimits: FrequencyRange = { lo: 20, hi: 20000 };
export const linTop = 20000;

// Position 0..1 of a frequency across the plot.
export function frequencyFraction(hz: number, scale: SpectrumScale, range: FrequencyRange): number {
  if (scale === "lin") return Math.min(hz, linTop) / linTop;
  const lo = Math.max(range.lo, 1);
  return (Math.log(Math.max(hz, range.lo)) - Math.log(lo)) / (Math.log(range.hi) - Math.log(lo));
}

// The frequency under a position 0..1 across the plot.
export function fractionFrequency(fraction: number, scale: SpectrumScale, range: FrequencyRange): number {
  if (scale === "lin") return fraction * linTop;
  return range.lo * Math.pow(range.hi / range.lo, fraction);
}

export const logGridHz = [20, 30, 50, 75, 100, 150, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 7500, 10000, 15000, 20000];
export const stGridHz = [32.7, 65.4, 130.8, 261.6, 523.3, 1046.5, 2093, 4186, 8372, 16744];

export const gridLabel = (hz: number): string => (hz >= 1000 ? `${hz / 1000}k` : `${hz}`);

export interface GridLine {
  hz: number;
  label: string;
}

// The frequency lines of a scale: Lin every 2 kHz; Log and ST only inside the
// range, thinned to about ten.
export function frequencyGrid(scale: SpectrumScale, range: FrequencyRange): GridLine[] {
  if (scale === "lin") {
    const out: GridLine[] = [];
    for (let hz = 2000; hz <= 20000; hz += 2000) out.push({ hz, label: gridLabel(hz) });
    return out;
  }
  const inside = (scale === "st" ? stGridHz : logGridHz).filter((hz) => hz >= range.lo && hz <= range.hi);
  const step = Math.max(1, Math.ceil(inside.length / 10));
  return inside
    .filter((_, i) => i % step === 0)
    .map((hz) => ({ hz, label: scale === "st" ? noteName(hz) : gridLabel(hz) }));
}

// Level lines from the first multiple of the step at or below top down to
// bottom, at most 64 of them: the lines are counted, not stepped down to, so
// that levels no step can change (1e30 dB) or no number (NaN) still end.
export function levelGrid(top: number, bottom: number): number[] {
  if (!Number.isFinite(top) || !Number.isFinite(bottom) || top < bottom) return [];
  const step = top - bottom > 96 ? 24 : 12;
  const first = Math.floor(top / step) * step;
  const count = Math.min(64, Math.floor((first - bottom) / step) + 1);
  const out: number[] = [];
  for (let i = 0; i < count; ++i) out.push(first - i * step);
  return out;
}

// ---------------------------------------------------------------------------
// Auto range

export interface LevelRange {
  top: number;
  bottom: number;
}

export function autoRangeTarget(avg: ArrayLike<number>, ref: ArrayLike<number> | null): LevelRange {
  let M = -Infinity;
  for (let i = 1; i < avg.length; ++i) if (avg[i] > M) M = avg[i];
  if (ref !== null) for (let i = 1; i < ref.length; ++i) if (ref[i] > M) M = ref[i];
  let m = Infinity;
  for (let i = 0; i < avg.length; ++i) if (avg[i] < m) m = avg[i];
  if (!Number.isFinite(M)) M = -140;
  if (!Number.isFinite(m)) m = -140;
  const top = Math.max(-30, Math.ceil((M + 6) / 6) * 6) + 0;
  const bottom = Math.max(-140, Math.floor(Math.max(m, top - 110) / 6) * 6) + 0;
  return { top, bottom };
}

// Moves the shown range 15 % of the way to its target; an end within a
// thousandth of a dB of its target arrives there, so that a settled range
// stays exactly the same from frame to frame.
export function easeRange(shown: LevelRange, target: LevelRange): LevelRange {
  const ease = (from: number, to: number) => {
    const next = from + 0.15 * (to - from);
    return Math.abs(to - next) < 1e-3 ? to : next;
  };
  return { top: ease(shown.top, target.top), bottom: ease(shown.bottom, target.bottom) };
}

// ---------------------------------------------------------------------------
// Curves

export interface Curve {
  xs: number[];
  ys: number[];
}

export interface CurvePlace {
  lo: number;
  hi: number;
  skipBelowLo: boolean;
  x: (hz: number) => number;
  y: (db: number) => number;
  // device pixels per CSS pixel
  ratio: number;
}

function catmullRom(p0: number, p1: number, p2: number, p3: number, t: number): number {
  const t2 = t * t;
  return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t2 * t);
}

// Collects points into one per pixel column: the column's largest value
// (smallest y) at the column's first x.
class ColumnCurve {
  readonly out: Curve = { xs: [], ys: [] };
  private column = NaN;
  add(x: number, y: number): void {
    const c = Math.floor(x);
    const n = this.out.xs.length;
    if (c === this.column && n > 0) {
      if (y < this.out.ys[n - 1]) this.out.ys[n - 1] = y;
    } else {
      this.column = c;
      this.out.xs.push(x);
      this.out.ys.push(y);
    }
  }
  // Several points in one column at once: the first at x with the level
  // `first`, the others adding only their largest level `best` (NaN levels
  // take no part, as with add); seen tells whether any level was a number.
  addRun(x: number, first: number, best: number, seen: boolean, y: (db: number) => number): void {
    const c = Math.floor(x);
    const n = this.out.xs.length;
    if (c === this.column && n > 0) {
      if (seen) {
        const yy = y(best);
        if (yy < this.out.ys[n - 1]) this.out.ys[n - 1] = yy;
      }
    } else {
      this.column = c;
      this.out.xs.push(x);
      this.out.ys.push(Number.isNaN(first) ? NaN : y(best));
    }
  }
}

// The x of every bin for one bin width, to share between the curves of one
// drawing.
export function binPositions(count: number, binHz: number, x: (hz: number) => number): Float64Array {
  const out = new Float64Array(count);
  for (let k = 0; k < count; ++k) out[k] = x(k * binHz);
  return out;
}

// How the bins first..last fall on the plot: runs of bins that share a pixel
// column, each starting at runs[2i] and ending before runs[2i + 1]; a run
// whose first bin lies more than the gap limit right of the bin before starts
// with a smoothed stretch. Worked out once per set of bin positions and shared
// by every curve drawn with them.
interface BinRuns {
  first: number;
  last: number;
  gapLimit: number;
  runs: Int32Array;
  count: number;
}
const keptRuns = new WeakMap<Float64Array, BinRuns>();

function binRuns(px: (k: number) => number, first: number, last: number, gapLimit: number): BinRuns {
  const runs = new Int32Array(2 * Math.max(0, last - first + 1));
  let count = 0;
  let k = first;
  while (k <= last) {
    const column = Math.floor(px(k));
    let end = k + 1;
    while (end <= last) {
      const x = px(end);
      if (Math.floor(x) !== column || x - px(end - 1) > gapLimit) break;
      ++end;
    }
    runs[2 * count] = k;
    runs[2 * count + 1] = end;
    ++count;
    k = end;
  }
  return { first, last, gapLimit, runs, count };
}

// A curve through the bins of an FFT spectrum, smoothed where bins lie more
// than 2.5 px apart across the plot, one point per pixel column. binX, when
// given, holds the bins' x for this bin width. Nothing from a frame whose rate
// or block is not a positive number.
export function binCurve(
  values: ArrayLike<number>,
  sampleRate: number,
  block: number,
  place: CurvePlace,
  binX?: Float64Array,
): Curve {
  const curve = new ColumnCurve();
  if (!isPositiveNumber(sampleRate) || !isPositiveNumber(block)) return curve.out;
  const w = sampleRate / block;
  const gapLimit = 2.5 * place.ratio;
  const pointStep = 1.5 * place.ratio;
  const n = values.length;
  const shared = binX !== undefined && binX.length >= n ? binX : undefined;
  const px = shared !== undefined ? (k: number) => shared[k] : (k: number) => place.x(k * w);
  // the bins drawn: from first while their frequency stays at or below hi
  let first = 1;
  if (place.skipBelowLo) while (first < n && first * w < place.lo) ++first;
  let last = first - 1;
  while (last + 1 < n && (last + 1) * w <= place.hi) ++last;
  let walk = shared !== undefined ? keptRuns.get(shared) : undefined;
  if (walk === undefined || walk.first !== first || walk.last !== last || walk.gapLimit !== gapLimit) {
    walk = binRuns(px, first, last, gapLimit);
    if (shared !== undefined) keptRuns.set(shared, walk);
  }
  const { runs, count } = walk;
  const y = place.y;
  for (let r = 0; r < count; ++r) {
    const k = runs[2 * r];
    const end = runs[2 * r + 1];
    const x = px(k);
    if (k > first) {
      const x1 = px(k - 1);
      const gap = x - x1;
      if (gap > gapLimit) {
        const y1 = y(values[k - 1]);
        const a = Math.max(first, k - 2);
        const d = Math.min(last, k + 1);
        const x0 = px(a);
        const y0 = y(values[a]);
        const x3 = px(d);
        const y3 = y(values[d]);
        const yk = y(values[k]);
        const steps = Math.min(64, Math.ceil(gap / pointStep));
        for (let i = 1; i < steps; ++i) {
          const t = i / steps;
          curve.add(catmullRom(x0, x1, x, x3, t), catmullRom(y0, y1, yk, y3, t));
        }
      }
    }
    // the run's largest level (y falls as the level rises)
    const v0 = values[k];
    let best = -Infinity;
    let seen = false;
    for (let j = k; j < end; ++j) {
      const v = values[j];
      if (v > best || (!seen && v === -Infinity)) {
        best = v;
        seen = true;
      }
    }
    curve.addRun(x, v0, best, seen, y);
  }
  return curve.out;
}

// A curve through the 121 twelfth-octave band centres.
export function bandCurve(bands: ArrayLike<number>, place: CurvePlace): Curve {
  const out: Curve = { xs: [], ys: [] };
  for (let i = 0; i < bands.length; ++i) {
    const f = semitoneBandCentre(i);
    if (f > place.hi) break;
    if (place.skipBelowLo && f < place.lo) continue;
    out.xs.push(place.x(f));
    out.ys.push(place.y(bands[i]));
  }
  return out;
}

// Twelfth-octave bands resampled onto FFT bins (-140 outside 20-20000 Hz).
// Where each bin falls among the bands (-1 outside 20-20000 Hz), kept for the
// last layout asked for, since every frame of a session asks for the same.
let bandPlaces: { key: string; p: Float64Array } | null = null;
function bandPlacesOf(bins: number, sampleRate: number, block: number, last: number): Float64Array {
  const key = `${bins} ${sampleRate} ${block} ${last}`;
  if (bandPlaces !== null && bandPlaces.key === key) return bandPlaces.p;
  const p = new Float64Array(bins).fill(-1);
  for (let k = 0; k < bins; ++k) {
    const f = (k * sampleRate) / block;
    if (f < 20 || f > 20000) continue;
    p[k] = Math.min(last, Math.max(0, 12 * Math.log2(f / 20) - 0.5));
  }
  bandPlaces = { key, p };
  return p;
}

// The resampled bands of the last layout, kept per bands array: a peer's
// bands stay the same for several frames.
const keptOnBins = new WeakMap<object, { key: string; out: Float32Array }>();

export function bandsOnBins(bands: ArrayLike<number>, bins: number, sampleRate: number, block: number): Float32Array {
  const key = `${bins} ${sampleRate} ${block} ${bands.length}`;
  const kept = keptOnBins.get(bands);
  if (kept !== undefined && kept.key === key) return kept.out;
  const out = resampleBands(bands, bins, sampleRate, block);
  keptOnBins.set(bands, { key, out });
  return out;
}

function resampleBands(bands: ArrayLike<number>, bins: number, sampleRate: number, block: number): Float32Array {
  const out = new Float32Array(bins).fill(-140);
  if (!isPositiveNumber(sampleRate) || !isPositiveNumber(block) || bands.length === 0) return out;
  const last = bands.length - 1;
  const places = bandPlacesOf(bins, sampleRate, block, last);
  for (let k = 0; k < bins; ++k) {
    const p = places[k];
    if (p < 0) continue;
    const i = Math.floor(p);
    const j = Math.min(last, i + 1);
    out[k] = bands[i] + (p - i) * (bands[j] - bands[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Swept band

export interface SweptBand {
  from: number;
  to: number;
  octaves: number;
  text: string;
}

export function bandwidthOctaves(q: number): number {
  return (2 * Math.asinh(1 / (2 * q))) / Math.LN2;
}

const sweptHz = compactHertz;

export function sweptBand(hz: number, q: number, range: FrequencyRange): SweptBand | null {
  if (!(hz > 0) || !(q > 0) || !Number.isFinite(hz) || !Number.isFinite(q)) return null;
  const octaves = bandwidthOctaves(q);
  return {
    from: Math.max(range.lo, hz * Math.pow(2, -octaves / 2)),
    to: Math.min(range.hi, hz * Math.pow(2, octaves / 2)),
    octaves,
    text: `${sweptHz(hz)} · ${octaves.toFixed(1)} oct wide`,
  };
}

// ---------------------------------------------------------------------------
// Zoom and hover

// Wheel zoom about hz: out for a wheel turned down, in for up. Null when the
// result would be narrower than a factor of 2.
export function zoomRange(range: FrequencyRange, hz: number, deltaY: number, limits: FrequencyRange): FrequencyRange | null {
  if (deltaY === 0 || !isPositiveNumber(hz)) return null;
  const k = deltaY > 0 ? 1.25 : 0.8;
  const lo = hz * Math.pow(range.lo / hz, k);
  const hi = hz * Math.pow(range.hi / hz, k);
  if (!(hi / lo >= 2)) return null;
  return { lo: Math.max(limits.lo, lo), hi: Math.min(limits.hi, hi) };
}

export const hoverFrequencyText = pointedHertz;

// "<frequency> · <zone>", plus the level when given.
export function hoverLabel(hz: number, level: number | null): string {
  const parts = [hoverFrequencyText(hz), zoneAt(hz)].filter((p) => p !== "");
  if (level !== null && Number.isFinite(level)) parts.push(`${level.toFixed(0)} dB`);
  return parts.join(" · ");
}

export const binInfo = (block: number, sampleRate: number): string =>
  `${block} · ${(block > 0 ? sampleRate / block : 0).toFixed(1)} Hz/bin`;

// ---------------------------------------------------------------------------
// Envelope of the overlaid snapshots

export interface Deviation {
  zone: string;
  deltaDb: number;
  over: boolean;
}

const sameList = (a: readonly unknown[], b: readonly unknown[]): boolean =>
  a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

// The lowest and highest of several spectra at each of their first n bins,
// kept for the last spectra asked for: the overlaid snapshots stay the same
// from frame to frame.
let boundsKept: { key: unknown[]; lo: Float32Array; hi: Float32Array } | null = null;
export function spectraBounds(spectra: readonly ArrayLike<number>[], n: number): { lo: Float32Array; hi: Float32Array } {
  const key = [n, ...spectra];
  if (boundsKept !== null && sameList(key, boundsKept.key)) return boundsKept;
  const lo = new Float32Array(n).fill(Infinity);
  const hi = new Float32Array(n).fill(-Infinity);
  for (const t of spectra)
    for (let k = 0; k < n; ++k) {
      if (t[k] < lo[k]) lo[k] = t[k];
      if (t[k] > hi[k]) hi[k] = t[k];
    }
  boundsKept = { key, lo, hi };
  return boundsKept;
}

// The powers of the traces' lowest and highest levels at each bin, kept for
// the last traces; and the last answer, since the spectrum view and the
// alerts ask about the same frame.
let envelopePowers: { key: unknown[]; low: Float64Array; high: Float64Array } | null = null;
let deviationsKept: { key: unknown[]; out: Deviation[] } | null = null;

export function envelopeDeviations(
  mainAvg: ArrayLike<number>,
  traceAvgs: readonly ArrayLike<number>[],
  sampleRate: number,
  block: number,
): Deviation[] {
  if (traceAvgs.length < 2 || !isPositiveNumber(sampleRate) || !isPositiveNumber(block)) return [];
  const answerKey = [mainAvg, sampleRate, block, ...traceAvgs];
  if (deviationsKept !== null && sameList(answerKey, deviationsKept.key)) return deviationsKept.out;
  const w = sampleRate / block;
  const n = Math.min(mainAvg.length, ...traceAvgs.map((t) => t.length));
  const powersKey = [n, ...traceAvgs];
  if (envelopePowers === null || !sameList(powersKey, envelopePowers.key)) {
    const low = new Float64Array(n);
    const high = new Float64Array(n);
    for (let k = 1; k < n; ++k) {
      let mn = Infinity;
      let mx = -Infinity;
      for (const t of traceAvgs) {
        if (t[k] < mn) mn = t[k];
        if (t[k] > mx) mx = t[k];
      }
      low[k] = Math.exp(mn * powerPerDb);
      high[k] = Math.exp(mx * powerPerDb);
    }
    envelopePowers = { key: powersKey, low, high };
  }
  const { low: lowP, high: highP } = envelopePowers;
  const mainP = dbPowers(mainAvg);
  const level = (sum: number, count: number) => 10 * Math.log10(sum / count + 1e-14);
  const out: Deviation[] = [];
  for (const zone of spectrumZones) {
    let main = 0;
    let low = 0;
    let high = 0;
    let count = 0;
    // the bins with zone.lo <= k * w < zone.hi
    let k = Math.max(1, Math.floor(zone.lo / w) - 1);
    while (k < n && k * w < zone.lo) ++k;
    for (; k < n; ++k) {
      const f = k * w;
      if (f >= zone.hi) break;
      if (f < zone.lo) continue;
      main += mainP[k];
      low += lowP[k];
      high += highP[k];
      ++count;
    }
    if (count === 0 || main <= 1e-12) continue;
    const m = level(main, count);
    const lo = level(low, count);
    const hi = level(high, count);
    if (m - hi > 1) out.push({ zone: zone.name, deltaDb: m - hi, over: true });
    else if (lo - m > 1) out.push({ zone: zone.name, deltaDb: m - lo, over: false });
  }
  deviationsKept = { key: answerKey, out };
  return out;
}

export function deviationText(d: Deviation): string {
  return d.over ? `${d.zone} +${d.deltaDb.toFixed(1)} dB over` : `${d.zone} ${d.deltaDb.toFixed(1)} dB under`;
}

export function envelopeVerdict(deviations: readonly Deviation[]): string {
  return deviations.length > 0 ? `vs refs: ${deviations.map(deviationText).join(" · ")}` : "vs refs: inside the envelope";
}
