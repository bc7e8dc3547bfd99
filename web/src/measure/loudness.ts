// Loudness targets, the statistics tiles and the loudness history's sampling
// and placement.
import type { MetersEvent } from "../backend/records";
import { fixed, levelText, signedLevel } from "../format/units";
import { amplitudeDb } from "./levels";

export interface LoudnessTarget {
  id: string;
  label: string;
  lufs: number | null;
  tp: number;
  note?: string;
}

export const loudnessTargets: LoudnessTarget[] = [
  { id: "none", label: "No target", lufs: null, tp: -1 },
  { id: "spotify", label: "Spotify", lufs: -14, tp: -1 },
  { id: "youtube", label: "YouTube", lufs: -14, tp: -1 },
  { id: "apple", label: "Apple Music", lufs: -16, tp: -1 },
  { id: "applepod", label: "Apple Podcasts", lufs: -16, tp: -1 },
  { id: "amazon", label: "Amazon Music", lufs: -14, tp: -2 },
  { id: "tidal", label: "Tidal", lufs: -14, tp: -1 },
  { id: "deezer", label: "Deezer", lufs: -15, tp: -1 },
  { id: "soundcloud", label: "SoundCloud", lufs: -14, tp: -1 },
  { id: "ebu", label: "EBU R128", lufs: -23, tp: -1, note: "±1 LU" },
  { id: "atsc", label: "ATSC A/85", lufs: -24, tp: -2, note: "±2 LU" },
  { id: "netflix", label: "Netflix", lufs: -27, tp: -2, note: "dialogue-gated in practice" },
  { id: "club", label: "Club master", lufs: -8, tp: -0.5, note: "loud reference, not a standard" },
];

export const findTarget = (id: string): LoudnessTarget => loudnessTargets.find((t) => t.id === id) ?? loudnessTargets[0];

// "-14 LUFS · -1 dBTP"
export const targetSpec = (t: LoudnessTarget): string => `${t.lufs} LUFS · ${t.tp} dBTP`;

export const targetOptions = loudnessTargets.map((t) => ({
  value: t.id,
  label: t.label,
  ...(t.lufs !== null ? { hint: targetSpec(t) } : {}),
}));

// The RMS readout's K-system offsets.
export const kScales = [
  { label: "dBFS", offset: 0 },
  { label: "K-20", offset: 20 },
  { label: "K-14", offset: 14 },
  { label: "K-12", offset: 12 },
] as const;

export const level = amplitudeDb;
const signed = signedLevel;
const plain = levelText;

export interface StatTile {
  label: string;
  value: string;
  unit: string;
  hot: boolean;
}

export interface TargetStrip {
  className: string;
  label: string;
  spec: string;
  status: string;
}

export interface StatsModel {
  strip: TargetStrip | null;
  tiles: StatTile[];
}

type StatsFrame = Pick<
  MetersEvent,
  "rmsL" | "rmsR" | "truePeakL" | "truePeakR" | "maxTruePeak" | "clips" | "lufsM" | "lufsS" | "lufsI" | "lra" | "maxM" | "maxS"
>;

const oneOrNone = (v: number | null): string => (v === null ? "--" : fixed(v, 1));

export function statsModel(frame: StatsFrame, kScale: number, target: LoudnessTarget): StatsModel {
  const tpL = level(frame.truePeakL);
  const tpR = level(frame.truePeakR);
  const tpNow = Math.max(tpL, tpR);
  const tpMax = level(frame.maxTruePeak);
  const headroom = frame.maxTruePeak > 0 ? -tpMax : null;
  const rmsL = level(frame.rmsL) + kScale;
  const rmsR = level(frame.rmsR) + kScale;
  const rmsUnit = kScale === 0 ? "dBFS" : `K-${kScale}`;
  const plr = frame.lufsI > -99 && frame.maxTruePeak > 0 ? tpMax - frame.lufsI : null;
  const psr = frame.lufsS > -99 && tpNow > -99 ? tpNow - frame.lufsS : null;

  const hasLevel = target.lufs !== null;
  const delta = hasLevel && frame.lufsI > -99 ? frame.lufsI - (target.lufs as number) : null;
  const tolerance = target.note?.includes("±2") ? 2 : 1;
  let status = "";
  if (delta !== null)
    status =
      Math.abs(delta) <= tolerance ? "on target" : delta > 0 ? `${fixed(delta, 1)} LU too loud` : `${fixed((-delta), 1)} LU too quiet`;
  const tpOver = hasLevel && tpMax > target.tp;

  let strip: TargetStrip | null = null;
  if (hasLevel) {
    const over = tpOver && frame.maxTruePeak > 0 ? ` · true peak over by ${fixed((tpMax - target.tp), 1)} dB` : "";
    strip = {
      className: `target ${status === "on target" ? "target--ok" : "target--off"}`,
      label: target.label,
      spec: targetSpec(target) + (target.note !== undefined ? ` · ${target.note}` : ""),
      status: (status === "" ? "measuring…" : status) + over,
    };
  }

  const tiles: StatTile[] = [
    { label: "Momentary", value: plain(frame.lufsM), unit: `LUFS · max ${plain(frame.maxM)}`, hot: false },
    { label: "Short-term", value: plain(frame.lufsS), unit: `LUFS · max ${plain(frame.maxS)}`, hot: false },
    {
      label: "Integrated",
      value: plain(frame.lufsI),
      unit: "LUFS" + (delta !== null ? ` · ${signed(delta)} vs target` : ""),
      hot: hasLevel && status !== "" && status !== "on target",
    },
    { label: "Range", value: fixed(frame.lra, 1), unit: "LU (LRA)", hot: false },
    { label: "PLR / PSR", value: `${oneOrNone(plr)} / ${oneOrNone(psr)}`, unit: "dB · peak over loudness", hot: false },
    {
      label: "True peak",
      value: `${signed(tpL)} / ${signed(tpR)}`,
      unit: `dBTP · max ${signed(tpMax)} · ${headroom !== null ? `${fixed(headroom, 1)} dB headroom` : "-"}`,
      hot: tpMax > -1 || tpOver,
    },
    { label: "Clips", value: Math.max(0, frame.clips).toLocaleString("en-US"), unit: "samples ≥ 0 dBFS", hot: frame.clips > 0 },
    { label: "RMS L / R", value: `${signed(rmsL)} / ${signed(rmsR)}`, unit: rmsUnit, hot: false },
  ];
  return { strip, tiles };
}

// ---------------------------------------------------------------------------
// Loudness history

export interface HistorySample {
  t: number; // milliseconds, the frame's arrival time
  m: number;
  s: number;
  tp: number;
}

export const historyGapMs = 100;

// Appends a sample when at least 100 ms passed since the last one, and keeps
// only the samples of the last `seconds` (by their times, not their count:
// frames do not arrive every 100 ms exactly). Returns whether it changed.
export function sampleHistory(samples: HistorySample[], frame: Pick<MetersEvent, "lufsM" | "lufsS" | "truePeakL" | "truePeakR">, now: number, seconds: number): boolean {
  const last = samples[samples.length - 1];
  if (last !== undefined && now < last.t) samples.length = 0;
  else if (last !== undefined && now - last.t < historyGapMs) return false;
  samples.push({ t: now, m: frame.lufsM, s: frame.lufsS, tp: Math.max(level(frame.truePeakL), level(frame.truePeakR)) });
  const oldest = now - seconds * 1000;
  let drop = 0;
  while (drop < samples.length && samples[drop].t < oldest) ++drop;
  if (drop > 0) samples.splice(0, drop);
  return true;
}

export const historyBox = { left: 30, right: 6, top: 6, bottom: 14, floor: -48 } as const;

// Each sample placed by its age: the newest at the right edge, one `seconds`
// old at the left.
export function historyX(sample: HistorySample, newest: number, seconds: number, left: number, width: number): number {
  const age = Math.max(0, newest - sample.t);
  return left + (1 - Math.min(1, age / (seconds * 1000))) * width;
}

// 0 dB at the top, -48 at the bottom; values at or below -99 drawn at -48.
export function historyY(db: number, top: number, height: number): number {
  const v = !(db > -99) ? historyBox.floor : Math.min(0, Math.max(historyBox.floor, db));
  return top + (v / historyBox.floor) * height;
}
