// The zones and bands every view and alert shares: the spectrum's six zones,
// the level of a spectrum over a zone, the twelfth-octave bands the plug-in
// sends and the three low bands it sums with the reference.

export interface Zone {
  name: string;
  lo: number;
  hi: number;
}

// Lower bound included, upper excluded.
export const spectrumZones: readonly Zone[] = [
  { name: "Sub", lo: 20, hi: 60 },
  { name: "Bass", lo: 60, hi: 250 },
  { name: "Low-mid", lo: 250, hi: 500 },
  { name: "Mid", lo: 500, hi: 2000 },
  { name: "Presence", lo: 2000, hi: 6000 },
  { name: "Air", lo: 6000, hi: 20000 },
];

export function zoneAt(hz: number): string {
  return spectrumZones.find((z) => hz >= z.lo && hz < z.hi)?.name ?? "";
}

// The mean power of a spectrum's bins (dB) inside a zone, in dB; -100 when no
// bin falls inside.
export function zoneLevel(avg: ArrayLike<number>, zone: { lo: number; hi: number }, sampleRate: number, block: number): number {
  const binHz = sampleRate / block;
  let sum = 0;
  let count = 0;
  for (let i = 1; i < avg.length; ++i) {
    const f = i * binHz;
    if (f < zone.lo) continue;
    if (f >= zone.hi) break;
    sum += Math.pow(10, avg[i] / 10);
    ++count;
  }
  return count === 0 ? -100 : 10 * Math.log10(sum / count + 1e-14);
}

// The centre of twelfth-octave band i (0-120) from 20 Hz.
export const semitoneBandCentre = (i: number): number => 20 * Math.pow(2, (i + 0.5) / 12);

// 121 bands of a twelfth of an octave from 20 Hz, as the plug-in makes them:
// a band no bin falls into is read between the two bins around its centre.
export function toSemitoneBands(dbBins: ArrayLike<number>, sampleRate: number, block: number): Float32Array {
  const sums = new Float64Array(121);
  const binHz = sampleRate / Math.max(block, 1);
  for (let k = 1; k < dbBins.length; ++k) {
    const f = k * binHz;
    if (f < 20 || f > 20000) continue;
    const band = Math.floor(12 * Math.log2(f / 20));
    if (band >= 0 && band <= 120) sums[band] += Math.pow(10, dbBins[k] / 10);
  }
  const out = new Float32Array(121);
  for (let i = 0; i < 121; ++i) {
    if (sums[i] > 0) {
      out[i] = 10 * Math.log10(sums[i]);
      continue;
    }
    const c = semitoneBandCentre(i) / binHz;
    const k = Math.floor(c);
    out[i] = k > 0 && k + 1 < dbBins.length ? dbBins[k] + (c - k) * (dbBins[k + 1] - dbBins[k]) : -140;
  }
  return out;
}

// The low bands the plug-in sums with the reference (Hz).
export const lowBandCentres = [40, 70, 120] as const;

// The low band where the sum with the reference cancels most, among the bands
// within 15 dB of the loudest.
export function deepestLowBand(levels: readonly number[], sums: readonly number[]): number | null {
  if (levels.length !== lowBandCentres.length || sums.length !== lowBandCentres.length) return null;
  const loudest = Math.max(...levels);
  let best = -1;
  for (let i = 0; i < levels.length; ++i)
    if (levels[i] >= loudest - 15 && (best < 0 || sums[i] < sums[best])) best = i;
  return best < 0 ? null : lowBandCentres[best];
}
