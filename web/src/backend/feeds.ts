// The two event feeds, "orvellineMeters" and "orvellineSpectrum", normalised
// into page records, their preview samples without the plug-in, and the calls
// that steer the plug-in's analysers.
import { useEffect, useRef } from "react";
import { backend, juceModule } from "./bridge";
import {
  arrayKeys,
  RepeatedArrays,
  defaultTransport,
  normaliseMeters,
  normaliseSpectrum,
  type KeptTraces,
  type MetersEvent,
  type PeerTrace,
  type SnapshotTrace,
  type SnapshotsStatus,
  type SpectrumEvent,
} from "./records";
import { toSemitoneBands } from "../measure/zones";

// ---------------------------------------------------------------------------
// One dispatcher per backend event, registered once. JUCE's page-side
// removeEventListener cannot be relied on to remove a listener, so feeds that
// come and go (twice under StrictMode) would pile up; subscriptions are kept
// here instead.

// The events whose arrays may come as repeat marks have them resolved here,
// once per event and before any subscriber sees it, so that the kept arrays
// follow every event whoever listens.

const dispatchers = new Map<string, Set<(payload: unknown) => void>>();

export function onBackendEvent(eventId: string, fn: (payload: unknown) => void): () => void {
  const b = backend();
  if (b === null) return () => undefined;
  let subscribers = dispatchers.get(eventId);
  if (subscribers === undefined) {
    const set = new Set<(payload: unknown) => void>();
    subscribers = set;
    dispatchers.set(eventId, set);
    const keys = arrayKeys[eventId];
    const repeated = keys === undefined ? null : new RepeatedArrays(keys);
    b.addEventListener(eventId, (payload: unknown) => {
      if (repeated !== null && isPayload(payload)) repeated.take(payload);
      for (const f of [...set]) f(payload);
    });
  }
  subscribers.add(fn);
  const mine = subscribers;
  return () => {
    mine.delete(fn);
  };
}

const isPayload = (p: unknown): p is Record<string, unknown> =>
  p !== null && typeof p === "object" && !Array.isArray(p) && Object.keys(p).length > 0;

// ---------------------------------------------------------------------------
// Preview samples

// One 250-sample period of the preview's decaying 12-cycle burst.
let burstTable: Float32Array | null = null;
function burstShape(): Float32Array {
  if (burstTable !== null) return burstTable;
  const t = new Float32Array(250);
  for (let i = 0; i < 250; ++i) {
    const x = i / 250;
    t[i] = Math.exp(-5 * x) * Math.sin(2 * Math.PI * 12 * x);
  }
  burstTable = t;
  return t;
}

export function sampleMeters(s: number, tick: number): MetersEvent {
  const scope = new Float32Array(1024);
  for (let m = 0; m < 512; ++m) {
    const g = (8 * Math.PI * m) / 512;
    scope[2 * m] = 0.6 * Math.sin(g);
    scope[2 * m + 1] = 0.6 * Math.sin(g + s);
  }
  const burst = (amp: number, offset: number) => {
    const w = new Float32Array(2000);
    const shape = burstShape();
    for (let i = 0; i < 1000; ++i) {
      const v = amp * shape[(i + offset) % 250];
      w[2 * i] = v;
      w[2 * i + 1] = v * 0.9;
    }
    return w;
  };
  const ppq = (tick * 124) / 60 / 30;
  const event = normaliseMeters({});
  return {
    ...event,
    rmsL: 0.3,
    rmsR: 0.28,
    peakL: 0.6,
    peakR: 0.55,
    corr: Math.cos(s),
    refActive: true,
    refSource: "peer",
    refPeer: "Kick",
    refRms: 0.25,
    refPeak: 0.5,
    refCorr: Math.cos(0.7 * s),
    refLowCorr: Math.cos(0.3 * s),
    refLowSum: 3 * Math.cos(0.3 * s),
    refLowBandSum: [-0.5, 3 * Math.cos(0.3 * s) - 1, 0.8],
    refLowBandLevel: [-32, -24, -30],
    harshCrest: [5 + 9 * Math.max(0, Math.sin(0.17 * s)), 4],
    harshLevel: [-24, -31],
    truePeakL: 0.62,
    truePeakR: 0.58,
    maxTruePeak: 0.97,
    clips: 3,
    lufsM: -14 + 2 * Math.sin(s),
    lufsS: -15,
    lufsI: -16.2,
    lra: 6.4,
    maxM: -9.8,
    maxS: -11.2,
    scope,
    wave: burst(0.7, tick * 7),
    waveRef: burst(0.5, tick * 7 + 60),
    hostMs: 0.4,
    transport: { ...defaultTransport(), playing: true, bpm: 124, ppq, barStart: Math.floor(ppq / 4) * 4 },
  };
}



const previewSnapshots: SnapshotsStatus = {
  list: [
    {
      name: "Ref mix A",
      created: "2026-09-05T10:00:00Z",
      lufsI: -14.2,
      lufsS: -13.1,
      lra: 6.4,
      truePeak: 0.94,
      corr: 0.6,
      rms: 0.2,
      peak: 0.9,
      source: "Live bars 17 to 33",
    },
    {
      name: "Ref mix B",
      created: "2026-09-05T11:00:00Z",
      lufsI: -9.8,
      lufsS: -9.1,
      lra: 4.1,
      truePeak: 1.05,
      corr: 0.8,
      rms: 0.33,
      peak: 0.98,
      source: "10 s of what was playing",
    },
  ],
  active: "",
  wanted: "",
  capturing: false,
  name: "",
  progress: 0,
  waiting: false,
  source: "",
};

function curve(bins: number, sampleRate: number, block: number, shape: (f: number) => number): Float32Array {
  const out = new Float32Array(bins);
  for (let k = 0; k < bins; ++k) {
    const f = Math.max(1, (k * sampleRate) / block);
    out[k] = shape(f);
  }
  return out;
}

const bump = (f: number, centre: number, db: number, width = 0.35) =>
  db * Math.exp(-Math.pow(Math.log2(f / centre) / width, 2));

// What the preview's spectrum frames share: everything but Main's moving
// curve is the same on every frame, so it is made once.
interface SpectrumSamples {
  base: Float32Array;
  kick: Float32Array;
  log2f: Float32Array;
  ref: Float32Array;
  chroma: number[];
  peerTraces: PeerTrace[];
  snapshotTraces: SnapshotTrace[];
  space: Float32Array[];
}

const sampleBins = 2049;
const sampleBlock = 4096;
const sampleRate = 48000;
let spectrumSamples: SpectrumSamples | null = null;

function spectrumSampleParts(): SpectrumSamples {
  if (spectrumSamples !== null) return spectrumSamples;
  const base = (f: number) => -30 - 10 * Math.log10(Math.max(f, 20) / 20);
  const chroma = Array.from({ length: 12 }, (_, i) => ([0, 4, 9].includes(i) ? 0.2 : 0.04));
  const trace = (name: string, id: number, colour: string, centre: number): PeerTrace => {
    const c = curve(sampleBins, sampleRate, sampleBlock, (f) => base(f) - 6 + bump(f, centre, 20));
    const bands = toSemitoneBands(c, sampleRate, sampleBlock);
    return { id, name, colour, bands, bandsL: bands, bandsR: bands.map((v) => v - 2) };
  };
  const snapTrace = (name: string, tilt: number): SnapshotTrace => {
    const c = curve(sampleBins, sampleRate, sampleBlock, (f) => base(f) + tilt * Math.log2(f / 1000));
    const bands = toSemitoneBands(c, sampleRate, sampleBlock);
    return { name, avg: c, bandsL: bands, bandsR: bands };
  };
  const space = (offset: number) => curve(4097, sampleRate, 8192, (f) => base(f) + offset + bump(f, 300, 6));
  spectrumSamples = {
    base: curve(sampleBins, sampleRate, sampleBlock, base),
    kick: curve(sampleBins, sampleRate, sampleBlock, (f) => bump(f, 120, 18)),
    log2f: curve(sampleBins, sampleRate, sampleBlock, (f) => Math.log2(f)),
    ref: curve(sampleBins, sampleRate, sampleBlock, (f) => base(f) + bump(f, 70, 22)),
    chroma,
    peerTraces: [trace("Kick", 2, "#ff9a3c", 60), trace("Vocal", 3, "#4fd1c5", 1500)],
    snapshotTraces: [snapTrace("Ref mix A", -0.5), snapTrace("Ref mix B", 0.5)],
    space: [space(0), space(-1), space(-2), space(-3)],
  };
  return spectrumSamples;
}

export function sampleSpectrum(s: number): SpectrumEvent {
  const parts = spectrumSampleParts();
  const drift = Math.log2(2500 + 800 * Math.sin(0.3 * s));
  const avg = new Float32Array(sampleBins);
  const peak = new Float32Array(sampleBins);
  for (let k = 0; k < sampleBins; ++k) {
    const d = (parts.log2f[k] - drift) / 0.35;
    avg[k] = parts.base[k] + 4 * Math.random() + parts.kick[k] + 10 * Math.exp(-d * d);
    peak[k] = avg[k] + 3;
  }
  const chroma = parts.chroma;
  return {
    avg,
    bins: sampleBins,
    block: sampleBlock,
    sampleRate,
    peak,
    ref: parts.ref,
    chroma,
    key: { capturing: false, progress: 0, valid: true, index: 21, runnerUp: 0, correlation: 0.82, margin: 0.14, chroma },
    peers: [
      { id: 2, name: "Kick", colour: "#ff9a3c" },
      { id: 3, name: "Vocal", colour: "#4fd1c5" },
    ],
    snapshot: previewSnapshots,
    peerTraces: parts.peerTraces,
    snapshotTraces: parts.snapshotTraces,
    spaceBlock: 8192,
    spaceL: parts.space[0],
    spaceR: parts.space[1],
    spaceRefL: parts.space[2],
    spaceRefR: parts.space[3],
  };
}

// ---------------------------------------------------------------------------
// Feeds

export const meterPreviewMs = 33;
export const spectrumPreviewMs = 60;

export function useMeterFeed(onFrame: (event: MetersEvent) => void): void {
  const handler = useRef(onFrame);
  handler.current = onFrame;
  useEffect(() => {
    if (backend() !== null)
      return onBackendEvent("orvellineMeters", (payload) => {
        if (isPayload(payload)) handler.current(normaliseMeters(payload));
      });
    let s = 0;
    let tick = 0;
    const timer = setInterval(() => {
      s += 0.05;
      tick += 1;
      handler.current(sampleMeters(s, tick));
    }, meterPreviewMs);
    return () => clearInterval(timer);
  }, []);
}

export function useSpectrumFeed(onFrame: (event: SpectrumEvent) => void): void {
  const handler = useRef(onFrame);
  handler.current = onFrame;
  useEffect(() => {
    if (backend() !== null) {
      const kept: KeptTraces = { peerTraces: [], snapshotTraces: [] };
      return onBackendEvent("orvellineSpectrum", (payload) => {
        if (!isPayload(payload)) return;
        const event = normaliseSpectrum(payload, kept);
        if (event !== null) handler.current(event);
      });
    }
    let s = 0;
    const timer = setInterval(() => {
      s += 0.06;
      handler.current(sampleSpectrum(s));
    }, spectrumPreviewMs);
    return () => clearInterval(timer);
  }, []);
}

// ---------------------------------------------------------------------------
// Steering calls: no reply is used and failures are ignored.

async function steer(name: string, ...args: unknown[]): Promise<void> {
  try {
    const juce = await juceModule();
    if (juce === null) return;
    await juce.getNativeFunction(name)(...args);
  } catch {
    // the display simply keeps its settings
  }
}

export interface ScopeRequest {
  windowMs?: number;
  windowBeats?: number;
  windowBars?: number;
  anchorBeat?: number;
  trigger?: boolean;
  // the Wave pane's view ("lr", "ms" or "ref"): which envelope a long window carries
  view?: string;
}

export const setScope = (settings: ScopeRequest): Promise<void> => steer("orvellineSetScope", settings);

export interface AnalyserRequest {
  block?: number;
  channel?: number;
  refreshMs?: number;
  avg?: number;
  maxMode?: number;
  slope?: number;
  smoothing?: number;
  showRef?: boolean;
  space?: boolean;
  showPeers?: boolean;
  crowd?: boolean;
  peerFilter?: string[] | null;
  overlaySnapshots?: string[];
  reset?: boolean;
  resetPeak?: boolean;
}

export const setAnalyser = (settings: AnalyserRequest): Promise<void> => steer("orvellineSetAnalyser", settings);
export const resetStats = (): Promise<void> => steer("orvellineResetStats");
export const startKeyCapture = (seconds: number): Promise<void> => steer("orvellineKeyCapture", { seconds });
