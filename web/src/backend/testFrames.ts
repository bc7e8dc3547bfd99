// Spectrum frames for the page's unit tests: flat at -40 dB on the given
// grid, with no reference, traces or space spectra unless given.
import { emptySnapshots, type SpectrumEvent } from "./records";
import { defaultKeyResult } from "./stores";

export const spectrumFrame = (bins: number, block: number, over: Partial<SpectrumEvent> = {}): SpectrumEvent => ({
  avg: new Float32Array(bins).fill(-40),
  bins,
  block,
  sampleRate: 48000,
  peak: new Float32Array(0),
  ref: null,
  chroma: [],
  key: defaultKeyResult(),
  peers: [],
  snapshot: emptySnapshots(),
  peerTraces: [],
  snapshotTraces: [],
  spaceBlock: block,
  spaceL: null,
  spaceR: null,
  spaceRefL: null,
  spaceRefR: null,
  ...over,
});
