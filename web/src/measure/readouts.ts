// The wave, phase and meter views' texts, scales and thresholds.
import type { MetersEvent, RefSource } from "../backend/records";
import { barBeatPhase } from "../backend/stores";
import { fixed, signed, signedDecibels } from "../format/units";

// ---------------------------------------------------------------------------
// Wave pane settings

export type ScopeView = "lr" | "ms" | "ref";
export const scopeViews: { id: ScopeView; label: string }[] = [
  { id: "lr", label: "L / R" },
  { id: "ms", label: "Mid / Side" },
  { id: "ref", label: "Main / Ref" },
];

export interface TimeOption {
  label: string;
  ms?: number;
  beats?: number;
  bars?: number;
}

export const timeOptions: TimeOption[] = [
  { label: "20ms", ms: 20 },
  { label: "50ms", ms: 50 },
  { label: "100ms", ms: 100 },
  { label: "250ms", ms: 250 },
  { label: "500ms", ms: 500 },
  { label: "1s", ms: 1000 },
  { label: "2s", ms: 2000 },
  { label: "1 beat", beats: 1 },
  { label: "1 bar", bars: 1 },
  { label: "2 bars", bars: 2 },
  { label: "4 bars", bars: 4 },
];
export const defaultTimeLabel = "100ms";
export const zoomOptions = [1, 2, 4, 8] as const;

export interface ScopeSettingsPayload {
  windowMs: number;
  windowBeats: number;
  windowBars: number;
  anchorBeat: number;
  trigger: boolean;
  view: ScopeView;
}

// What the Wave pane sends to the plug-in for a Time choice. The view tells
// the plug-in which envelope a long window should carry.
export function scopePayload(timeLabel: string, trigger: boolean, beatGate: number, view: ScopeView): ScopeSettingsPayload {
  const option = timeOptions.find((o) => o.label === timeLabel);
  return {
    windowMs: option?.ms ?? 100,
    windowBeats: option?.beats ?? 0,
    windowBars: option?.bars ?? 0,
    anchorBeat: beatGate > 0 ? beatGate : 1,
    trigger,
    view,
  };
}

// ---------------------------------------------------------------------------
// Oscilloscope

// Seconds from 1000 ms (no decimal when whole), whole milliseconds from 10 ms,
// else one decimal.
export function timeLabel(ms: number): string {
  if (ms >= 1000) {
    const s = ms / 1000;
    return Number.isInteger(s) ? `${s} s` : `${fixed(s, 1)} s`;
  }
  if (ms >= 10) return `${Math.round(ms)} ms`;
  return `${fixed(ms, 1)} ms`;
}

// The beat lines of a beat window as fractions of its width: every beat's
// length inside the window (the plug-in may cut a long beat window short, so
// the window need not hold the beats asked for). Without a beat length the
// window is split into equal beats.
export function beatFractions(windowMs: number, beats: number, beatMs?: number): number[] {
  if (!(beats > 0) || !(windowMs > 0)) return [];
  const step = beatMs !== undefined && beatMs > 0 ? beatMs : windowMs / beats;
  const out: number[] = [];
  for (let k = 1; k < beats; ++k) {
    const f = (k * step) / windowMs;
    if (f >= 1 - 1e-6) break;
    out.push(f);
  }
  return out;
}

// One beat of the transport in milliseconds (0 without a tempo).
export function beatLengthMs(bpm: number, sigDen: number): number {
  return bpm > 0 ? (60 / bpm) * (4 / Math.max(1, sigDen)) * 1000 : 0;
}

// ---------------------------------------------------------------------------
// Correlation

// The meters' silence floor: a channel whose RMS is at or below it plays
// nothing (the alerts' "signal" is either channel above it).
export const silenceFloor = 1e-5;
export const isSilent = (...rms: number[]): boolean => rms.every((r) => !(r > silenceFloor));

// What a correlation meter reads while its sources are silent.
export const silentVerdict = "silence";

export function correlationShown(value: number, inactive: boolean): number {
  if (inactive || !Number.isFinite(value)) return 0;
  return Math.max(-1, Math.min(1, value));
}

export function correlationVerdict(v: number): string {
  if (v < -0.3) return "Anti-phase - will cancel in mono";
  if (v < 0.3) return "Wide / decorrelated";
  if (v < 0.8) return "Mostly in phase";
  return "In phase";
}

export const signed2 = (v: number): string => signed(v, 2);

export function refCorrelationLabel(refSource: RefSource, refPeer: string): string {
  return refSource === "peer" && refPeer !== "" ? `Main ↔ ${refPeer}` : "Main ↔ Ref";
}

export function refCorrelationInactiveText(refSource: RefSource): string {
  return refSource === "snapshot" ? "a snapshot has no audio, so no phase reading" : "pick a track to compare, or connect a sidechain";
}

// ---------------------------------------------------------------------------
// Levels

// A linear level as its percentage of a -60..0 dB scale.
export function levelPercent(level: number): number {
  if (!(level > 0)) return 0;
  return Math.max(0, Math.min(100, ((20 * Math.log10(level) + 60) / 60) * 100));
}

// ---------------------------------------------------------------------------
// Level match

export function matchText(levelMatch: boolean, refActive: boolean, refSource: RefSource, matchGain: number): string | null {
  if (levelMatch) {
    if (!refActive) return "waiting for a reference";
    const db = 20 * Math.log10(Math.max(Number.isFinite(matchGain) ? matchGain : 1, 0.0001));
    const shown = Math.abs(db) < 0.05 ? 0 : db;
    return `${signedDecibels(shown)} to match reference`;
  }
  if (refSource === "snapshot") return "needs live audio; use the loudness deltas on the snapshot panel";
  return null;
}

// ---------------------------------------------------------------------------
// Transport pill

export interface PillState {
  text: string;
  idle: boolean;
  title: string;
  dotOpacity: number;
}

export function formatBpm(bpm: number): string {
  const r = Math.round(bpm * 10) / 10;
  return Number.isInteger(r) ? String(r) : fixed(r, 1);
}

export function pillState(event: MetersEvent): PillState {
  const t = event.transport;
  if (!(t.bpm > 0)) return { text: "no clock", idle: true, title: "No transport from the host", dotOpacity: 0.3 };
  const { bar, beat, phase } = barBeatPhase(event);
  return {
    text: `${formatBpm(t.bpm)} BPM · bar ${bar}.${beat}`,
    idle: !t.playing,
    title: t.playing ? "Host transport" : "Host transport stopped",
    dotOpacity: t.playing ? 1 - 0.8 * phase : 0.3,
  };
}

// ---------------------------------------------------------------------------
// Host load

// Counts animation frames and the late ones (more than 34 ms after the one
// before); every 2 s the share of late frames is taken and both restart.
export class LateFrames {
  private frames = 0;
  private late = 0;
  private last: number | null = null;
  private windowStart: number | null = null;
  share = 0;

  // Returns true when a new share was taken.
  frame(now: number): boolean {
    if (this.windowStart === null) this.windowStart = now;
    this.frames += 1;
    if (this.last !== null && now - this.last > 34) this.late += 1;
    this.last = now;
    if (now - this.windowStart < 2000) return false;
    this.share = this.frames === 0 ? 0 : Math.round((100 * this.late) / this.frames);
    this.frames = 0;
    this.late = 0;
    this.windowStart = now;
    return true;
  }
}

export function hostLoadText(hostMs: number, latePercent: number): string {
  return `${fixed(hostMs, 1)} ms${latePercent > 0 ? ` · page ${latePercent}% late` : ""}`;
}

export function hostLoadTitle(b: MetersEvent["hostBreakdown"], latePercent: number): string {
  return `Message-thread time per tick: meters ${fixed(b.meters, 1)} ms, spectrum ${fixed(b.spectrum, 1)} ms of which peers ${fixed(b.peers, 1)} ms. Page: ${latePercent}% of frames ran late.`;
}
