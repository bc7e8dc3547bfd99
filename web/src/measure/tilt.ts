// The spectrum's display tilt (the Slope setting: dB per octave about 1 kHz,
// which the plug-in's analysers add to every spectrum they send) taken off
// again for what the page measures, so that a display setting never moves a
// reading: the depth cues, the competing zones, the stage and the alerts read
// the spectrum as it is.
import type { SpectrumEvent } from "../backend/records";
import { semitoneBandCentre } from "./zones";

let inEffect = 0;

// The tilt the plug-in applies now (set once it has taken a new Slope).
export const setDisplayTilt = (dbPerOctave: number): void => {
  inEffect = Number.isFinite(dbPerOctave) ? dbPerOctave : 0;
};
export const displayTilt = (): number => inEffect;

// Bins as the analyser makes them: bin 0 untilted, a bin under 1 Hz tilted as
// 1 Hz.
export function untiltBins(values: Float32Array, sampleRate: number, block: number, tilt: number): Float32Array {
  if (tilt === 0 || !(sampleRate > 0) || !(block > 0)) return values;
  const out = new Float32Array(values.length);
  const binHz = sampleRate / block;
  out[0] = values[0];
  for (let k = 1; k < values.length; ++k) out[k] = values[k] - tilt * Math.log2(Math.max(k * binHz, 1) / 1000);
  return out;
}

// Twelfth-octave bands, each at its centre.
export function untiltBands(bands: Float32Array, tilt: number): Float32Array {
  if (tilt === 0) return bands;
  return bands.map((v, i) => v - tilt * Math.log2(semitoneBandCentre(i) / 1000));
}

const measured = new WeakMap<SpectrumEvent, { tilt: number; frame: SpectrumEvent }>();
const sentAs = new WeakMap<SpectrumEvent, SpectrumEvent>();

// The frame as the plug-in sent it, for a measured copy (what is cached per
// frame, such as the clash grid, is shared by both).
export const sentFrame = (frame: SpectrumEvent): SpectrumEvent => sentAs.get(frame) ?? frame;

// The frame with the tilt taken off its tilted spectra (Main's average and
// peak, the reference, the snapshot traces and the peers' bands; the space
// spectra are sent untilted), kept per frame.
export function measuredSpectrum(frame: SpectrumEvent, tilt = inEffect): SpectrumEvent {
  if (tilt === 0) return frame;
  const kept = measured.get(frame);
  if (kept !== undefined && kept.tilt === tilt) return kept.frame;
  const bins = (v: Float32Array) => untiltBins(v, frame.sampleRate, frame.block, tilt);
  const out: SpectrumEvent = {
    ...frame,
    avg: bins(frame.avg),
    peak: bins(frame.peak),
    ref: frame.ref === null ? null : bins(frame.ref),
    snapshotTraces: frame.snapshotTraces.map((t) => ({ ...t, avg: bins(t.avg) })),
    peerTraces: frame.peerTraces.map((t) => ({ ...t, bands: untiltBands(t.bands, tilt) })),
  };
  measured.set(frame, { tilt, frame: out });
  sentAs.set(out, frame);
  return out;
}

export const measuredOrNull = (frame: SpectrumEvent | null): SpectrumEvent | null => (frame === null ? null : measuredSpectrum(frame));
