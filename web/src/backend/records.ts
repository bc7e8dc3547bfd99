// The page's records of what the plug-in sends, normalised so that every field
// is always present: the meters and spectrum events, the peer list and the
// snapshot status.

export type RefSource = "none" | "peer" | "sidechain" | "snapshot";

export interface TransportInfo {
  playing: boolean;
  bpm: number;
  ppq: number;
  barStart: number;
  sigNum: number;
  sigDen: number;
}

export interface HostBreakdown {
  meters: number;
  spectrum: number;
  peers: number;
}

export interface MetersEvent {
  rmsL: number;
  rmsR: number;
  peakL: number;
  peakR: number;
  corr: number;
  refActive: boolean;
  refRms: number;
  refPeak: number;
  refCorr: number;
  refLowCorr: number;
  refLowSum: number;
  refLowBandSum: number[];
  refLowBandLevel: number[];
  harshCrest: number[];
  harshLevel: number[];
  refSource: RefSource;
  refPeer: string;
  refSnapshot: string;
  matchGain: number;
  truePeakL: number;
  truePeakR: number;
  maxTruePeak: number;
  clips: number;
  lufsM: number;
  lufsS: number;
  lufsI: number;
  lra: number;
  maxM: number;
  maxS: number;
  scope: Float32Array;
  wave: Float32Array;
  waveRef: Float32Array;
  waveMs: number;
  waveBeats: number;
  waveAnchored: boolean;
  waveEnvelope: boolean;
  hostMs: number;
  hostBreakdown: HostBreakdown;
  transport: TransportInfo;
}

export interface PeerEntry {
  id: number;
  name: string;
  colour: string;
}

export interface PeersInfo {
  self: PeerEntry;
  peers: PeerEntry[];
  refPeer: string;
}

export interface SnapshotSummary {
  name: string;
  created: string;
  lufsI: number;
  lufsS: number;
  lra: number;
  truePeak: number;
  corr: number;
  rms: number;
  peak: number;
  source: string;
}

export interface SnapshotsStatus {
  list: SnapshotSummary[];
  active: string;
  wanted: string;
  capturing: boolean;
  name: string;
  progress: number;
  waiting: boolean;
  source: string;
}

export interface KeyResult {
  capturing: boolean;
  progress: number;
  valid: boolean;
  index: number;
  runnerUp: number;
  correlation: number;
  margin: number;
  chroma: number[];
}

export interface PeerTrace {
  id: number;
  name: string;
  colour: string;
  bands: Float32Array;
  bandsL: Float32Array | null;
  bandsR: Float32Array | null;
}

export interface SnapshotTrace {
  name: string;
  avg: Float32Array;
  bandsL: Float32Array | null;
  bandsR: Float32Array | null;
}

export interface SpectrumEvent {
  avg: Float32Array;
  bins: number;
  block: number;
  sampleRate: number;
  peak: Float32Array;
  ref: Float32Array | null;
  chroma: number[];
  key: KeyResult;
  peers: PeerEntry[];
  snapshot: SnapshotsStatus;
  peerTraces: PeerTrace[];
  snapshotTraces: SnapshotTrace[];
  spaceBlock: number;
  spaceL: Float32Array | null;
  spaceR: Float32Array | null;
  spaceRefL: Float32Array | null;
  spaceRefR: Float32Array | null;
}

// The centres of the three low bands of refLowBandSum and refLowBandLevel.

// ---------------------------------------------------------------------------
// Base64 floats: standard Base64 of little-endian float32 values.

const base64Values = (() => {
  const table = new Int16Array(256).fill(-1);
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (let i = 0; i < alphabet.length; ++i) table[alphabet.charCodeAt(i)] = i;
  return table;
})();

// The browser's own decoder where it has one: many times faster than the
// loop below. It also skips white space, which the loop refuses, so texts
// with white space go to the loop.
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
const whiteSpace = /[\t\n\f\r ]/;

// Standard Base64 to bytes; null when the text is not Base64.
export function decodeBase64(text: string): Uint8Array | null {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 61 /* = */) --end;
  if (text.length - end > 2 || text.length % 4 === 1) return null;
  if (text.length % 4 !== 0 && text.length !== end) return null;
  if (nativeFromBase64 !== undefined && !whiteSpace.test(text)) {
    try {
      return nativeFromBase64(text);
    } catch {
      return null;
    }
  }
  const out = new Uint8Array(Math.floor((end * 3) / 4));
  const t = base64Values;
  let o = 0;
  let i = 0;
  // four characters make three bytes
  for (const whole = end - (end % 4); i < whole; i += 4) {
    const a = text.charCodeAt(i);
    const b = text.charCodeAt(i + 1);
    const c = text.charCodeAt(i + 2);
    const d = text.charCodeAt(i + 3);
    if ((a | b | c | d) > 255) return null;
    const va = t[a];
    const vb = t[b];
    const vc = t[c];
    const vd = t[d];
    if ((va | vb | vc | vd) < 0) return null;
    const v = (va << 18) | (vb << 12) | (vc << 6) | vd;
    out[o++] = v >> 16;
    out[o++] = (v >> 8) & 0xff;
    out[o++] = v & 0xff;
  }
  let bits = 0;
  let acc = 0;
  for (; i < end; ++i) {
    const c = text.charCodeAt(i);
    const v = c < 256 ? base64Values[c] : -1;
    if (v < 0) return null;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = (acc >> bits) & 0xff;
    }
  }
  return o === out.length ? out : out.subarray(0, o);
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

export function decodeFloats(text: unknown): Float32Array | null {
  // Already decoded where the event came in (RepeatedArrays).
  if (text instanceof Float32Array) return text;
  if (typeof text !== "string" || text === "") return null;
  const bytes = decodeBase64(text);
  if (bytes === null) return null;
  const count = Math.floor(bytes.length / 4);
  // The bytes are the page's own: on a little-endian machine they are the floats.
  if (littleEndian && bytes.byteOffset % 4 === 0) return new Float32Array(bytes.buffer, bytes.byteOffset, count);
  const out = new Float32Array(count);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0; i < count; ++i) out[i] = view.getFloat32(4 * i, true);
  return out;
}

// ---------------------------------------------------------------------------
// Repeated arrays

// The editor sends an array whose bytes equal the last it sent under the same
// key of the event as this mark (never a Base64 text: their lengths are
// multiples of four), and the whole array about once a second.
export const repeatMark = "=";

// The float arrays each event may mark as repeated.
export const arrayKeys: Readonly<Record<string, readonly string[]>> = {
  orvellineMeters: ["scope", "wave", "waveRef"],
  orvellineSpectrum: ["avg", "peak", "ref", "spaceL", "spaceR", "spaceRefL", "spaceRefR"],
};

// The last array sent whole under each key of one event, given every event
// as it comes in. take() decodes the payload's arrays in place, a mark
// becoming the very array it repeats (absent when none came yet); an empty
// text leaves what is kept, as it does on the editor's side.
export class RepeatedArrays {
  private readonly last = new Map<string, Float32Array>();
  constructor(private readonly keys: readonly string[]) {}

  take(p: Record<string, unknown>): void {
    for (const key of this.keys) {
      const v = p[key];
      if (v === repeatMark) {
        const kept = this.last.get(key);
        if (kept === undefined) delete p[key];
        else p[key] = kept;
      } else if (typeof v === "string" && v !== "") {
        const floats = decodeFloats(v);
        if (floats === null) continue;
        this.last.set(key, floats);
        p[key] = floats;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Normalisation

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);
const num = (v: unknown, fallback: number): number => (typeof v === "number" ? v : fallback);
const finite = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const str = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const sent = (v: unknown, fallback: number): number => (v === undefined || v === null ? fallback : Number(v));
const fixedArray = (v: unknown, n: number, fallback: number[]): number[] =>
  Array.isArray(v) && v.length === n ? v.map(Number) : [...fallback];

export const defaultTransport = (): TransportInfo => ({ playing: false, bpm: 0, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 });

export function normaliseTransport(v: unknown): TransportInfo {
  const t = defaultTransport();
  if (!isObject(v)) return t;
  return {
    playing: Boolean(v.playing),
    bpm: finite(v.bpm, t.bpm),
    ppq: finite(v.ppq, t.ppq),
    barStart: finite(v.barStart, t.barStart),
    sigNum: Math.max(1, finite(v.sigNum, t.sigNum)),
    sigDen: Math.max(1, finite(v.sigDen, t.sigDen)),
  };
}

export function defaultMeters(): MetersEvent {
  return normaliseMeters({});
}

const refSources: RefSource[] = ["peer", "sidechain", "snapshot"];

export function normaliseMeters(p: Obj): MetersEvent {
  const hb = isObject(p.hostBreakdown) ? p.hostBreakdown : {};
  return {
    rmsL: sent(p.rmsL, 0),
    rmsR: sent(p.rmsR, 0),
    peakL: sent(p.peakL, 0),
    peakR: sent(p.peakR, 0),
    corr: sent(p.corr, 0),
    refActive: Boolean(p.refActive),
    refRms: sent(p.refRms, 0),
    refPeak: sent(p.refPeak, 0),
    refCorr: sent(p.refCorr, 0),
    refLowCorr: sent(p.refLowCorr, 0),
    refLowSum: sent(p.refLowSum, 0),
    refLowBandSum: fixedArray(p.refLowBandSum, 3, [0, 0, 0]),
    refLowBandLevel: fixedArray(p.refLowBandLevel, 3, [-100, -100, -100]),
    harshCrest: fixedArray(p.harshCrest, 2, [0, 0]),
    harshLevel: fixedArray(p.harshLevel, 2, [-100, -100]),
    refSource: refSources.includes(p.refSource as RefSource) ? (p.refSource as RefSource) : "none",
    refPeer: str(p.refPeer),
    refSnapshot: str(p.refSnapshot),
    matchGain: sent(p.matchGain, 1),
    truePeakL: sent(p.truePeakL, 0),
    truePeakR: sent(p.truePeakR, 0),
    maxTruePeak: sent(p.maxTruePeak, 0),
    clips: sent(p.clips, 0),
    lufsM: sent(p.lufsM, -100),
    lufsS: sent(p.lufsS, -100),
    lufsI: sent(p.lufsI, -100),
    lra: sent(p.lra, 0),
    maxM: sent(p.maxM, -100),
    maxS: sent(p.maxS, -100),
    scope: decodeFloats(p.scope) ?? new Float32Array(0),
    wave: decodeFloats(p.wave) ?? new Float32Array(0),
    waveRef: decodeFloats(p.waveRef) ?? new Float32Array(0),
    waveMs: sent(p.waveMs, 100),
    waveBeats: num(p.waveBeats, 0),
    waveAnchored: Boolean(p.waveAnchored),
    waveEnvelope: Boolean(p.waveEnvelope),
    hostMs: num(p.hostMs, 0),
    hostBreakdown: { meters: num(hb.meters, 0), spectrum: num(hb.spectrum, 0), peers: num(hb.peers, 0) },
    transport: normaliseTransport(p.transport),
  };
}

export function normalisePeerList(v: unknown): PeerEntry[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((e): e is Obj => isObject(e) && typeof e.name === "string")
    .map((e) => ({ id: num(e.id, 0), name: e.name as string, colour: str(e.colour, "#888888") }));
}

export function normalisePeersInfo(v: unknown): PeersInfo | null {
  if (!isObject(v)) return null;
  const selfList = normalisePeerList(Array.isArray(v.self) ? v.self : [v.self]);
  return {
    self: selfList[0] ?? { id: 0, name: "Orvelline", colour: "#888888" },
    peers: normalisePeerList(v.peers),
    refPeer: str(v.refPeer),
  };
}

export const emptySnapshots = (): SnapshotsStatus => ({
  list: [],
  active: "",
  wanted: "",
  capturing: false,
  name: "",
  progress: 0,
  waiting: false,
  source: "",
});

export function normaliseSnapshots(v: unknown): SnapshotsStatus {
  if (!isObject(v)) return emptySnapshots();
  const list = Array.isArray(v.list) ? v.list : [];
  return {
    list: list
      .filter((e): e is Obj => isObject(e) && typeof e.name === "string")
      .map((e) => ({
        name: e.name as string,
        created: str(e.created),
        lufsI: finite(e.lufsI, -100),
        lufsS: finite(e.lufsS, -100),
        lra: finite(e.lra, 0),
        truePeak: finite(e.truePeak, 0),
        corr: finite(e.corr, 0),
        rms: finite(e.rms, 0),
        peak: finite(e.peak, 0),
        source: str(e.source),
      })),
    active: str(v.active),
    wanted: str(v.wanted),
    capturing: Boolean(v.capturing),
    name: str(v.name),
    progress: finite(v.progress, 0),
    waiting: Boolean(v.waiting),
    source: str(v.source),
  };
}

export function normaliseKey(v: unknown): KeyResult {
  const k = isObject(v) ? v : {};
  return {
    capturing: Boolean(k.capturing),
    progress: num(k.progress, 0),
    valid: Boolean(k.valid),
    index: num(k.index, 0),
    runnerUp: num(k.runnerUp, 0),
    correlation: num(k.correlation, 0),
    margin: num(k.margin, 0),
    chroma: Array.isArray(k.chroma) ? k.chroma.map(Number) : [],
  };
}

export function normalisePeerTraces(v: unknown): PeerTrace[] {
  if (!Array.isArray(v)) return [];
  const out: PeerTrace[] = [];
  for (const e of v) {
    if (!isObject(e) || typeof e.name !== "string") continue;
    const bands = decodeFloats(e.bands);
    if (bands === null) continue;
    out.push({
      id: num(e.id, 0),
      name: e.name,
      colour: str(e.colour, "#888888"),
      bands,
      bandsL: decodeFloats(e.bandsL),
      bandsR: decodeFloats(e.bandsR),
    });
  }
  return out;
}

export function normaliseSnapshotTraces(v: unknown): SnapshotTrace[] {
  if (!Array.isArray(v)) return [];
  const out: SnapshotTrace[] = [];
  for (const e of v) {
    if (!isObject(e) || typeof e.name !== "string") continue;
    const avg = decodeFloats(e.avg);
    if (avg === null) continue;
    out.push({ name: e.name, avg, bandsL: decodeFloats(e.bandsL), bandsR: decodeFloats(e.bandsR) });
  }
  return out;
}

// The trace lists come only with some events; the kept ones carry over.
export interface KeptTraces {
  peerTraces: PeerTrace[];
  snapshotTraces: SnapshotTrace[];
}

// Updates the kept traces from a payload and builds the event; null when the
// payload has no decodable average (the traces are still taken).
export function normaliseSpectrum(p: Obj, kept: KeptTraces): SpectrumEvent | null {
  if ("peerTraces" in p) kept.peerTraces = normalisePeerTraces(p.peerTraces);
  if ("snapshotTraces" in p) kept.snapshotTraces = normaliseSnapshotTraces(p.snapshotTraces);
  const avg = decodeFloats(p.avg);
  if (avg === null) return null;
  const peers = isObject(p.peers) ? normalisePeerList(p.peers.peers) : [];
  return {
    avg,
    bins: num(p.bins, avg.length),
    block: num(p.block, 2 * avg.length - 2),
    sampleRate: num(p.sampleRate, 48000),
    peak: decodeFloats(p.peak) ?? avg,
    ref: decodeFloats(p.ref),
    chroma: Array.isArray(p.chroma) ? p.chroma.map(Number) : [],
    key: normaliseKey(p.key),
    peers,
    snapshot: normaliseSnapshots(p.snapshot),
    peerTraces: kept.peerTraces,
    snapshotTraces: kept.snapshotTraces,
    spaceBlock: num(p.spaceBlock, 8192),
    spaceL: decodeFloats(p.spaceL),
    spaceR: decodeFloats(p.spaceR),
    spaceRefL: decodeFloats(p.spaceRefL),
    spaceRefR: decodeFloats(p.spaceRefR),
  };
}
