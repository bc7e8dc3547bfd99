// The Spectrum and Space panes' settings, their choices and defaults, and the
// two analyser requests they send to the plug-in.
import type { AnalyserRequest } from "../backend/feeds";
import type { SpectrumScale } from "./spectrum";

export const blockChoices = [2048, 4096, 8192, 16384] as const;
export const channelChoices = ["L", "R", "Mid", "Side"] as const;
export const refreshChoices = [30, 60, 120, 250] as const;
export const avgChoices = ["1", "2", "4", "8"] as const;
export const peakChoices = ["Off", "Max", "Max ∞"] as const;
export const slopeChoices = ["0", "3", "4.5", "6"] as const;
export const smoothChoices = ["Off", "1/3", "1/6", "1/12", "1/24"] as const;
export const smoothOctaves = [0, 1 / 3, 1 / 6, 1 / 12, 1 / 24] as const;
export const scaleChoices: readonly { id: SpectrumScale; label: string }[] = [
  { id: "lin", label: "Lin" },
  { id: "log", label: "Log" },
  { id: "st", label: "ST" },
];
export const rangeChoices = [60, 90, 120] as const;

export interface SpectrumSettings {
  block: number;
  // positions in their choice lists
  channel: number;
  refreshMs: number;
  avg: number;
  peak: number;
  slope: number;
  smooth: number;
  scale: SpectrumScale;
  rangeDb: number;
  auto: boolean;
  zones: boolean;
  showRef: boolean;
  showPeers: boolean;
}

export const defaultSpectrumSettings = (): SpectrumSettings => ({
  block: 8192,
  channel: 2,
  refreshMs: 60,
  avg: 0,
  peak: 0,
  slope: 0,
  smooth: 0,
  scale: "log",
  rangeDb: 90,
  auto: true,
  zones: true,
  showRef: true,
  showPeers: true,
});

// Sent at start and whenever one of its settings (or the Space display) changes.
export function analyserRequest(s: SpectrumSettings, space: boolean): AnalyserRequest {
  return {
    block: s.block,
    channel: s.channel,
    refreshMs: s.refreshMs,
    avg: Number(avgChoices[s.avg] ?? 1),
    maxMode: s.peak,
    slope: Number(slopeChoices[s.slope] ?? 0),
    smoothing: smoothOctaves[s.smooth] ?? 0,
    showRef: s.showRef,
    space,
    showPeers: s.showPeers,
    reset: true,
  };
}

// Sent whenever Others, Crowd, the hidden peers, the peer names or the
// overlays change: the filter names the shown peers while any is hidden.
export function peerRequest(
  showPeers: boolean,
  crowd: boolean,
  hiddenPeers: ReadonlySet<string>,
  peerNames: readonly string[],
  overlays: readonly string[],
): AnalyserRequest {
  const anyHidden = peerNames.some((n) => hiddenPeers.has(n));
  return {
    showPeers,
    crowd,
    peerFilter: anyHidden ? peerNames.filter((n) => !hiddenPeers.has(n)) : null,
    overlaySnapshots: [...overlays],
  };
}
