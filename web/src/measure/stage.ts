// The stage: every source as a circle placed by stereo position and depth,
// with the verdict on how the mix is layered and where the names go.
import { bandsWidth, depthFromBands, estimatePan, readDepth, type DepthReading } from "./depth";
import type { MetersEvent, SnapshotSummary, SpectrumEvent } from "../backend/records";
import { isSilent } from "./readouts";

export type StageKind = "this" | "ref" | "peer" | "snapshot";

export interface StageSource {
  name: string;
  colour: string;
  pan: number;
  depth: number;
  level: number;
  kind: StageKind;
}

export const referenceColour = "#ff6b35";

// A loaded snapshot reference counts as active although the meters' flag is
// 0 for one.
export const referenceActive = (meters: MetersEvent, spectrum: SpectrumEvent | null): boolean =>
  meters.refActive || (meters.refSource === "snapshot" && spectrum !== null && spectrum.ref !== null);

export function mainDepth(meters: MetersEvent, spectrum: SpectrumEvent | null): DepthReading | null {
  if (spectrum === null || isSilent(meters.rmsL, meters.rmsR)) return null;
  return readDepth(
    spectrum.avg,
    spectrum.spaceL,
    spectrum.spaceR,
    spectrum.sampleRate,
    spectrum.block,
    spectrum.spaceBlock,
    Math.max(meters.peakL, meters.peakR),
    Math.max(meters.rmsL, meters.rmsR),
  );
}

export function referenceDepth(meters: MetersEvent, spectrum: SpectrumEvent | null): DepthReading | null {
  if (spectrum === null || spectrum.ref === null || !referenceActive(meters, spectrum) || isSilent(meters.refRms)) return null;
  return readDepth(
    spectrum.ref,
    spectrum.spaceRefL,
    spectrum.spaceRefR,
    spectrum.sampleRate,
    spectrum.block,
    spectrum.spaceBlock,
    meters.refPeak,
    meters.refRms,
  );
}

// The overlaid snapshots of the frame's length that have a summary, each with
// its reading.
export function overlaidSnapshots(
  spectrum: SpectrumEvent,
  overlayNames: readonly string[],
  snapshots: readonly SnapshotSummary[],
): { name: string; reading: DepthReading; pan: number; rms: number }[] {
  const out: { name: string; reading: DepthReading; pan: number; rms: number }[] = [];
  for (const t of spectrum.snapshotTraces) {
    if (!overlayNames.includes(t.name) || t.avg.length !== spectrum.avg.length) continue;
    const summary = snapshots.find((s) => s.name === t.name);
    if (summary === undefined) continue;
    const reading = readDepth(t.avg, null, null, spectrum.sampleRate, spectrum.block, spectrum.spaceBlock, summary.peak, summary.rms, bandsWidth(t.bandsL, t.bandsR));
    if (reading !== null) out.push({ name: t.name, reading, pan: estimatePan(t.bandsL, t.bandsR, true), rms: summary.rms });
  }
  return out;
}

export interface StageOptions {
  selfName: string;
  selfColour: string;
  hiddenPeers: ReadonlySet<string> | readonly string[];
  overlayNames: readonly string[];
  snapshots: readonly SnapshotSummary[];
  snapshotColour: (name: string) => string;
}

export function stageSources(meters: MetersEvent, spectrum: SpectrumEvent | null, o: StageOptions): StageSource[] {
  if (spectrum === null) return [];
  const out: StageSource[] = [];
  const main = mainDepth(meters, spectrum);
  if (main !== null)
    out.push({
      name: o.selfName !== "" ? o.selfName : "this",
      colour: o.selfColour,
      pan: estimatePan(spectrum.spaceL, spectrum.spaceR, false, spectrum.sampleRate, spectrum.spaceBlock),
      depth: main.score,
      level: Math.max(meters.rmsL, meters.rmsR),
      kind: "this",
    });
  const ref = meters.refSource === "peer" ? null : referenceDepth(meters, spectrum);
  if (ref !== null)
    out.push({
      name: meters.refSource === "snapshot" && meters.refSnapshot !== "" ? `◎ ${meters.refSnapshot}` : "ref",
      colour: referenceColour,
      pan: estimatePan(spectrum.spaceRefL, spectrum.spaceRefR, false, spectrum.sampleRate, spectrum.spaceBlock),
      depth: ref.score,
      level: meters.refRms,
      kind: "ref",
    });
  const hidden = new Set(o.hiddenPeers);
  for (const p of spectrum.peerTraces) {
    if (hidden.has(p.name)) continue;
    const reading = depthFromBands(p.bands, p.bandsL, p.bandsR, 0.4, 0.1);
    if (reading === null) continue;
    let sum = 0;
    for (let i = 0; i < p.bands.length; ++i) sum += Math.pow(10, p.bands[i] / 10);
    out.push({
      name: p.name,
      colour: p.colour,
      pan: estimatePan(p.bandsL, p.bandsR, true),
      depth: reading.score,
      level: Math.sqrt(sum / p.bands.length) * 40,
      kind: "peer",
    });
  }
  for (const s of overlaidSnapshots(spectrum, o.overlayNames, o.snapshots))
    out.push({ name: `◎ ${s.name}`, colour: o.snapshotColour(s.name), pan: s.pan, depth: s.reading.score, level: s.rms, kind: "snapshot" });
  return out;
}

export function stageVerdict(sources: readonly StageSource[]): string {
  if (sources.length === 0) return "Play something.";
  if (sources.length === 1) return "Add Orvelline to other tracks, or tick references, to see the landscape.";
  const depths = sources.map((s) => s.depth);
  if (Math.max(...depths) - Math.min(...depths) < 0.15)
    return "Everything sits at the same depth: one flat plane. Push something back to make room.";
  const forward = sources.filter((s) => s.depth >= 0.6).map((s) => s.name);
  const back = sources.filter((s) => s.depth <= 0.35).map((s) => s.name);
  const parts = [forward.length > 0 ? `forward: ${forward.join(", ")}` : "", back.length > 0 ? `back: ${back.join(", ")}` : ""].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Layered across the middle.";
}

// ---------------------------------------------------------------------------
// Placement

export interface PlotBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const stageMargins = { left: 10, right: 10, top: 14, bottom: 18 } as const;

export function stagePlot(width: number, height: number): PlotBox {
  const m = stageMargins;
  return { left: m.left, top: m.top, width: Math.max(1, width - m.left - m.right), height: Math.max(1, height - m.top - m.bottom) };
}

export const stageX = (pan: number, box: PlotBox): number => box.left + ((Math.max(-1, Math.min(1, pan)) + 1) / 2) * box.width;
export const stageY = (depth: number, box: PlotBox): number => box.top + Math.max(0, Math.min(1, depth)) * box.height;

const clampTo = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export function stageRadius(level: number, depth: number, plotHeight: number): number {
  const loud = clampTo((20 * Math.log10(Math.max(level, 1e-4)) + 50) / 50, 0, 1);
  return (6 + 16 * loud) * (0.6 + 0.4 * depth) * clampTo(plotHeight / 220, 0.5, 1);
}

export interface LabelBox {
  x: number; // centre
  y: number; // baseline
  width: number;
}

// The first of six spots around the circle that stays inside the plot and
// clears the names placed before; the first spot when none does.
export function placeLabel(cx: number, cy: number, r: number, width: number, box: PlotBox, placed: readonly LabelBox[]): LabelBox {
  const spots: LabelBox[] = [
    { x: cx, y: cy - r - 4, width },
    { x: cx, y: cy + r + 12, width },
    { x: cx, y: cy - r - 17, width },
    { x: cx, y: cy + r + 25, width },
    { x: cx + r + 4 + width / 2, y: cy + 4, width },
    { x: cx - r - 4 - width / 2, y: cy + 4, width },
  ];
  const inside = (s: LabelBox) => s.y >= box.top + 10 && s.y <= box.top + box.height - 2;
  const clear = (s: LabelBox) => placed.every((p) => !(Math.abs(p.y - s.y) < 12 && Math.abs(p.x - s.x) < (p.width + s.width) / 2 + 4));
  return spots.find((s) => inside(s) && clear(s)) ?? spots[0];
}
