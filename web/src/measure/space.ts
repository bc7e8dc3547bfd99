// The space plot's maths: frequency (log, low at the bottom) against stereo
// position, its grid, the instrument guide and the dots of one pair of
// left/right spectra.
import type { FrequencyRange } from "./spectrum";
import { dbPowers } from "./levels";
import { isPositiveNumber } from "./spectrum";

export const spaceLimits: FrequencyRange = { lo: 30, hi: 20000 };

export const spaceRanges: readonly { label: string; range: FrequencyRange }[] = [
  { label: "Full", range: { lo: 30, hi: 20000 } },
  { label: "Lows", range: { lo: 30, hi: 500 } },
  { label: "Mids", range: { lo: 200, hi: 5000 } },
  { label: "Highs", range: { lo: 2000, hi: 20000 } },
];

// The preset the range matches within 1 Hz at both ends, else -1.
export function spaceRangeIndex(range: FrequencyRange): number {
  return spaceRanges.findIndex((p) => Math.abs(p.range.lo - range.lo) <= 1 && Math.abs(p.range.hi - range.hi) <= 1);
}

export interface GuideBox {
  name: string;
  from: number;
  to: number;
  panFrom: number;
  panTo: number;
  mirrored: boolean;
  colour: string;
}

export const instrumentGuide: readonly GuideBox[] = [
  { name: "Bass", from: 40, to: 250, panFrom: -0.14, panTo: 0.14, mirrored: false, colour: "#d247bf" },
  { name: "Kick", from: 60, to: 600, panFrom: -0.1, panTo: 0.1, mirrored: false, colour: "#ff9a3c" },
  { name: "Vocals", from: 250, to: 5000, panFrom: -0.2, panTo: 0.2, mirrored: false, colour: "#7c9bff" },
  { name: "Snare", from: 3000, to: 9000, panFrom: -0.1, panTo: 0.1, mirrored: false, colour: "#f2f4ff" },
  { name: "Perc", from: 250, to: 1000, panFrom: 0.22, panTo: 0.5, mirrored: true, colour: "#c9a54a" },
  { name: "Synth", from: 300, to: 1500, panFrom: 0.26, panTo: 0.52, mirrored: true, colour: "#4fd1c5" },
  { name: "Brass", from: 1000, to: 5000, panFrom: 0.3, panTo: 0.62, mirrored: true, colour: "#5ad36b" },
  { name: "Piano", from: 250, to: 3000, panFrom: 0.56, panTo: 0.95, mirrored: true, colour: "#ff5c5c" },
  { name: "HiHat", from: 6000, to: 15000, panFrom: 0.5, panTo: 0.76, mirrored: true, colour: "#ff5c5c" },
  { name: "Strings", from: 1000, to: 20000, panFrom: 0.62, panTo: 1, mirrored: true, colour: "#c9a54a" },
];

// The guide's boxes with the mirrored ones on both sides.
export function guideBoxes(): GuideBox[] {
  const out: GuideBox[] = [];
  for (const b of instrumentGuide) {
    out.push(b);
    if (b.mirrored) out.push({ ...b, panFrom: -b.panTo, panTo: -b.panFrom });
  }
  return out;
}

// A guide label's place: centred at x, its middle at y, w wide and 12 high.
export interface LabelBox {
  x: number;
  y: number;
  w: number;
}

const labelHeight = 12;

// Where a guide box's name goes: 12 px below the box's top, else lower down
// the box in steps of a line, at the first place where it meets no label
// already placed; null when it fits nowhere inside the box (above bottom).
export function guideLabelSpot(width: number, x: number, top: number, bottom: number, placed: readonly LabelBox[]): LabelBox | null {
  const meets = (a: LabelBox, b: LabelBox) => Math.abs(a.x - b.x) < (a.w + b.w) / 2 + 2 && Math.abs(a.y - b.y) < labelHeight;
  for (let y = top + 12; y + labelHeight / 2 <= bottom; y += labelHeight) {
    const spot = { x, y, w: width };
    if (!placed.some((p) => meets(p, spot))) return spot;
  }
  return null;
}

export const spaceGridHz = [30, 50, 75, 100, 150, 250, 350, 500, 750, 1000, 1500, 2000, 3000, 5000, 7500, 10000, 15000, 20000];

// Height fraction (0 bottom, 1 top) of a frequency in the range.
export const spaceFraction = (hz: number, range: FrequencyRange): number => Math.log(hz / range.lo) / Math.log(range.hi / range.lo);

// The frequency lines inside the range, each at least minGap pixels above the
// previous kept one; y(hz) gives the height in pixels.
export function spaceGrid(range: FrequencyRange, y: (hz: number) => number, minGap: number): number[] {
  const out: number[] = [];
  let last = Infinity;
  for (const hz of spaceGridHz) {
    if (hz < range.lo || hz > range.hi) continue;
    const yy = y(hz);
    if (out.length > 0 && Math.abs(last - yy) < minGap) continue;
    out.push(hz);
    last = yy;
  }
  return out;
}

export interface SpaceDots {
  hz: Float64Array;
  pan: Float64Array;
  size: Float64Array;
  alpha: Float64Array;
}

// Each bin's tilt (+3 dB per octave about 1 kHz) for one bin width, kept for
// the last width asked for, since every frame asks for the same.
let tiltsKept: { w: number; tilts: Float64Array } | null = null;
function tiltsOf(w: number, last: number): Float64Array {
  if (tiltsKept === null || tiltsKept.w !== w || tiltsKept.tilts.length <= last) {
    const tilts = new Float64Array(Math.max(0, last + 1));
    for (let k = 1; k <= last; ++k) tilts[k] = 10 * Math.log10((k * w) / 1000);
    tiltsKept = { w, tilts };
  }
  return tiltsKept.tilts;
}

// The dots of one pair of dB spectra on a grid of bin width sampleRate / block;
// plotHeight in CSS pixels.
export function spaceDots(L: ArrayLike<number>, R: ArrayLike<number>, sampleRate: number, block: number, plotHeight: number): SpaceDots {
  if (!isPositiveNumber(sampleRate) || !isPositiveNumber(block)) return emptyDots();
  const w = sampleRate / block;
  const n = Math.min(L.length, R.length);
  const first = Math.max(1, Math.ceil(30 / w));
  const last = Math.min(n - 1, Math.floor(20000 / w));
  const tilts = tiltsOf(w, last);
  let peak = -140;
  for (let k = first; k <= last; ++k) {
    const t = Math.max(L[k], R[k]) + tilts[k];
    if (t > peak) peak = t;
  }
  const floor = peak - 55;
  const pixelsPerOctave = plotHeight / Math.log2(20000 / 30);
  const powersL = dbPowers(L);
  const powersR = dbPowers(R);
  const room = Math.max(0, last - first + 1);
  const out: SpaceDots = { hz: new Float64Array(room), pan: new Float64Array(room), size: new Float64Array(room), alpha: new Float64Array(room) };
  let count = 0;
  for (let k = first; k <= last; ++k) {
    const f = k * w;
    const top = Math.max(L[k], R[k]);
    const tilt = top + tilts[k];
    if (top < -96 || tilt < floor) continue;
    const aL = Math.sqrt(powersL[k]);
    const aR = Math.sqrt(powersR[k]);
    const s = Math.min(1, (tilt - floor) / 55);
    const d = Math.min(1, (pixelsPerOctave * w) / (f * Math.LN2));
    out.hz[count] = f;
    out.pan[count] = Math.max(-1, Math.min(1, (aR - aL) / (aR + aL + 1e-12)));
    out.size[count] = Math.max(1.5, (1.5 + 3 * s) * Math.max(d, 0.5));
    out.alpha[count] = (0.1 + 0.6 * s * s) * Math.max(d, 0.04);
    ++count;
  }
  return { hz: out.hz.subarray(0, count), pan: out.pan.subarray(0, count), size: out.size.subarray(0, count), alpha: out.alpha.subarray(0, count) };
}

const emptyDots = (): SpaceDots => ({ hz: new Float64Array(0), pan: new Float64Array(0), size: new Float64Array(0), alpha: new Float64Array(0) });
