// Level against frequency: Main, Max, the reference, the other instances,
// the overlaid snapshots with their envelope, the overlap of all of them, the
// frozen Before trace and the swept band.
import { useRef } from "react";
import type { SpectrumEvent } from "../backend/records";
import {
  autoRangeTarget,
  bandCurve,
  bandsOnBins,
  binCurve,
  binInfo,
  binPositions,
  easeRange,
  envelopeDeviations,
  envelopeVerdict,
  fractionFrequency,
  frequencyFraction,
  frequencyGrid,
  hoverLabel,
  levelGrid,
  spectrumLimits,
  spectraBounds,
  sweptBand,
  type Curve,
  type CurvePlace,
  type LevelRange,
  type SpectrumScale,
} from "../measure/spectrum";
import { spectrumZones } from "../measure/zones";
import { canvasPalette } from "../shell/themes";
import type { PlotKeyContent } from "../canvas/plot";
import {
  dashedLine,
  drawHold,
  drawHoverLabel,
  drawKeptLayer,
  fillBelow,
  hexAlpha,
  hoverDraw,
  markCanvas,
  plotDraw,
  sameInputs,
  strokeCurve,
  tracePath,
  useCanvasDraw,
  usePlotPointer,
  type PlotViewProps,
} from "../canvas/plot";
import { inDevicePixels, monoFont, snapToPixel, uiFont, type Surface } from "../canvas/surface";

export interface SpectrumViewProps extends PlotViewProps {
  scale: SpectrumScale;
  showMax: boolean;
  autoRange: boolean;
  rangeDb: number;
  showZones: boolean;
  showPeers: boolean;
  showMain?: boolean;
  ghost?: Float32Array | null;
  band?: { hz: number; q: number } | null;
  // this track plays nothing: no verdict against the references
  silent?: boolean;
}

const margins = { left: 34, right: 8, top: 8, bottom: 18 };

// Each canvas's bin x, kept while the bin layout and the plot's scale, range
// and box stay the same (every frame of a session), so that the curves drawn
// from bins share their walk over the bins from frame to frame.
const binPlaces = new WeakMap<HTMLCanvasElement, { key: unknown[]; x: Float64Array }>();
function keptBinPositions(canvas: HTMLCanvasElement, count: number, binHz: number, layout: unknown[], x: (hz: number) => number): Float64Array {
  const key = [count, binHz, ...layout];
  let kept = binPlaces.get(canvas);
  if (kept === undefined || !sameInputs(key, kept.key)) {
    kept = { key, x: binPositions(count, binHz, x) };
    binPlaces.set(canvas, kept);
  }
  return kept.x;
}

export function drawSpectrum(canvas: HTMLCanvasElement, frame: SpectrumEvent | null, p: SpectrumViewProps, levels: { current: LevelRange }): PlotKeyContent {
  const pal = canvasPalette();
  const inputs: unknown[] = [frame, p.scale, p.showMax, p.autoRange, p.rangeDb, p.showZones, p.showPeers, p.hold, p.hiddenPeers];
  inputs.push(p.range.lo, p.range.hi, p.showMain ?? true, p.ghost ?? null, p.band?.hz, p.band?.q, p.snapshotColour, pal, p.silent ?? false);
  return plotDraw("spectrum", canvas, inputs, (s) => drawSpectrumBase(canvas, s, frame, p, levels));
}

interface SpectrumBox {
  left: number;
  top: number;
  pw: number;
  ph: number;
  bottom: number;
  right: number;
  x: (hz: number) => number;
}

function spectrumBox(s: Surface, p: SpectrumViewProps): SpectrumBox {
  const left = margins.left;
  const top = margins.top;
  const pw = Math.max(1, s.width - left - margins.right);
  const ph = Math.max(1, s.height - top - margins.bottom);
  const x = (hz: number) => left + frequencyFraction(hz, p.scale, p.range) * pw;
  return { left, top, pw, ph, bottom: top + ph, right: left + pw, x };
}

// The hover line and label, on the canvas over the plot; the plot's canvas
// (owner) keeps the label's text.
export function drawSpectrumHover(
  canvas: HTMLCanvasElement,
  owner: HTMLCanvasElement,
  frame: SpectrumEvent | null,
  hoverHz: number | null,
  p: SpectrumViewProps,
): void {
  const lin = p.scale === "lin";
  const inside =
    frame !== null && frame.avg.length >= 4 && hoverHz !== null &&
    (lin ? hoverHz >= 0 && hoverHz <= 20000 : hoverHz >= p.range.lo && hoverHz <= p.range.hi);
  let text = "";
  if (inside && frame !== null && hoverHz !== null) {
    const w = frame.block > 0 ? frame.sampleRate / frame.block : 0;
    const k = w > 0 ? Math.round(hoverHz / w) : -1;
    const level = k >= 0 && k < frame.avg.length ? frame.avg[k] : null;
    text = hoverLabel(hoverHz, level);
  }
  markCanvas(owner, "hover", text);
  const pal = canvasPalette();
  hoverDraw(canvas, [text, inside ? hoverHz : null, p.scale, p.range.lo, p.range.hi, pal], (s) => {
    if (!inside || hoverHz === null) return;
    const { left, top, bottom, right, x } = spectrumBox(s, p);
    const hx = x(hoverHz);
    dashedLine(s, hx, top, hx, bottom, pal.a(pal.ink, 0.7), [4, 3]);
    drawHoverLabel(s, pal, text, { x: hx, y: top + 18 }, { left, top, right, bottom });
  });
}

// The background, the zones and the frequency lines with their labels.
function drawFrequencyGrid(canvas: HTMLCanvasElement, s: Surface, p: SpectrumViewProps): void {
  const { ctx, width, height } = s;
  const pal = canvasPalette();
  ctx.fillStyle = pal.navy2;
  ctx.fillRect(0, 0, width, height);
  const { left, top, ph, bottom, right, x } = spectrumBox(s, p);
  const lin = p.scale === "lin";
  const range = p.range;

  // Zones
  if (p.showZones && !lin) {
    ctx.font = uiFont(9.5);
    ctx.textAlign = "center";
    ctx.textBaseline = "bottom";
    spectrumZones.forEach((z, i) => {
      const x0 = x(Math.max(z.lo, range.lo));
      const x1 = x(Math.min(z.hi, range.hi));
      if (x1 <= x0) return;
      ctx.fillStyle = pal.a(i % 2 === 0 ? pal.peri : pal.purple, 0.045);
      ctx.fillRect(x0, top, x1 - x0, ph);
      ctx.fillStyle = pal.a(pal.inkDim, 0.6);
      ctx.fillText(z.name, (x0 + x1) / 2, bottom - 3);
    });
  }

  // Frequency lines
  ctx.strokeStyle = pal.a(pal.peri, 0.1);
  ctx.lineWidth = 1;
  ctx.font = monoFont(9.5);
  ctx.fillStyle = pal.inkDim;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  const lines = frequencyGrid(p.scale, range);
  markCanvas(canvas, "grid", lines.map((l) => l.label).join(" "));
  for (const line of lines) {
    const gx = snapToPixel(s, x(line.hz));
    ctx.beginPath();
    ctx.moveTo(gx, top);
    ctx.lineTo(gx, bottom);
    ctx.stroke();
    ctx.fillText(line.label, Math.min(right - 8, Math.max(left + 8, gx)), bottom + 4);
  }
}

function drawSpectrumBase(
  canvas: HTMLCanvasElement,
  s: Surface,
  frame: SpectrumEvent | null,
  p: SpectrumViewProps,
  levels: { current: LevelRange },
): PlotKeyContent {
  const key: PlotKeyContent = { legend: [], info: "", lines: [] };
  const { ctx, ratio: r } = s;
  const pal = canvasPalette();
  const showMain = p.showMain ?? true;
  drawKeptLayer(canvas, "grid", s, [p.scale, p.range.lo, p.range.hi, p.showZones, pal], (g) => drawFrequencyGrid(canvas, g, p));

  const { left, top, pw, ph, bottom, right, x } = spectrumBox(s, p);
  const lin = p.scale === "lin";
  const range = p.range;

  if (p.autoRange && frame !== null && frame.avg.length > 0) levels.current = easeRange(levels.current, autoRangeTarget(frame.avg, frame.ref));
  else if (!p.autoRange) levels.current = { top: 0, bottom: -p.rangeDb };
  const { top: dbTop, bottom: dbBottom } = levels.current;
  const span = Math.max(1e-6, dbTop - dbBottom);
  const y = (db: number) => top + ((dbTop - Math.max(-1000, db)) / span) * ph;

  // Level grid
  ctx.strokeStyle = pal.a(pal.peri, 0.1);
  ctx.lineWidth = 1;
  ctx.font = monoFont(9.5);
  ctx.fillStyle = pal.inkDim;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (const db of levelGrid(dbTop, dbBottom)) {
    const gy = snapToPixel(s, y(db));
    ctx.beginPath();
    ctx.moveTo(left, gy);
    ctx.lineTo(right, gy);
    ctx.stroke();
    ctx.fillText(`${db}`, left - 4, Math.max(top + 5, gy));
  }

  if (p.hold) drawHold(s, pal, right, top);
  if (frame === null || frame.avg.length < 4) return key;

  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, pw, ph);
  ctx.clip();

  // Curves are laid out per device pixel column, and drawn in device pixels.
  const place: CurvePlace = {
    lo: lin ? 0 : range.lo,
    hi: lin ? 20000 : range.hi,
    skipBelowLo: !lin,
    x: (hz) => x(hz) * r,
    y: (db) => y(db) * r,
    ratio: r,
  };
  const n = frame.avg.length;
  const binHz = frame.sampleRate / frame.block;
  const binX =
    Number.isFinite(binHz) && binHz > 0 ? keptBinPositions(canvas, n, binHz, [p.scale, range.lo, range.hi, left, pw, r], place.x) : undefined;
  const deviceBottom = bottom * r;
  const fromBins = (values: ArrayLike<number>): Curve => binCurve(values, frame.sampleRate, frame.block, place, binX);

  // Swept band
  const band = !lin && p.band ? sweptBand(p.band.hz, p.band.q, range) : null;
  if (band !== null && band.to > band.from) {
    ctx.fillStyle = pal.a(pal.orange, 0.1);
    ctx.fillRect(x(band.from), top, x(band.to) - x(band.from), ph);
    const bx = x(p.band!.hz);
    dashedLine(s, bx, top, bx, bottom, pal.a(pal.orange, 0.55), [2, 3]);
    ctx.font = monoFont(10);
    ctx.fillStyle = pal.a(pal.orange, 0.9);
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    ctx.fillText(band.text, Math.min(right - 40, Math.max(left + 40, bx)), top + 3);
  }

  // Other instances
  const shownPeers = p.showPeers ? frame.peerTraces.filter((t) => !p.hiddenPeers.has(t.name)) : [];
  inDevicePixels(s, (d) => {
    for (const t of shownPeers) strokeCurve(d, bandCurve(t.bands, place), hexAlpha(t.colour, "e6"), 1.4 * r);
  });

  // Snapshot overlays and their envelope: they change only with the
  // overlays, the level range and the plot, so they are kept as a layer while
  // those stay the same
  const snaps = frame.snapshotTraces.filter((t) => t.avg.length === n);
  const envelope = snaps.length >= 2;
  if (snaps.length > 0) {
    const colours = snaps.map((t) => hexAlpha(p.snapshotColour(t.name), envelope ? "70" : "c8"));
    const inputs = [dbTop, dbBottom, p.scale, range.lo, range.hi, pal, frame.sampleRate, frame.block, ...snaps.map((t) => t.avg), ...colours];
    drawKeptLayer(canvas, "snapshots", s, inputs, (layer) => inDevicePixels(layer, (g) => {
      if (envelope) {
        const { lo, hi } = spectraBounds(snaps.map((t) => t.avg), n);
        const upper = fromBins(hi);
        const lower = fromBins(lo);
        if (upper.xs.length > 1 && lower.xs.length > 1) {
          tracePath(g, upper);
          for (let i = lower.xs.length - 1; i >= 0; --i) g.lineTo(lower.xs[i], lower.ys[i]);
          g.closePath();
          g.fillStyle = pal.a(pal.ink, 0.13);
          g.fill();
        }
        strokeCurve(g, upper, pal.a(pal.ink, 0.45), r);
        strokeCurve(g, lower, pal.a(pal.ink, 0.45), r);
      }
      snaps.forEach((t, i) => strokeCurve(g, fromBins(t.avg), colours[i], r, [6 * r, 4 * r]));
    }));
  }
  if (envelope && !(p.silent ?? false)) {
    const deviations = envelopeDeviations(frame.avg, snaps.map((t) => t.avg), frame.sampleRate, frame.block);
    key.lines.push({ text: envelopeVerdict(deviations), warn: deviations.length > 0 });
  }

  // Overlap of everything that plays
  const overlapCurves: ArrayLike<number>[] = [];
  if (showMain) overlapCurves.push(frame.avg);
  if (frame.ref !== null && frame.ref.length > 0) overlapCurves.push(frame.ref);
  for (const t of shownPeers) overlapCurves.push(bandsOnBins(t.bands, n, frame.sampleRate, frame.block));
  if (overlapCurves.length >= 2) {
    const least = new Float32Array(n).fill(Infinity);
    for (const c of overlapCurves)
      for (let k = 0, end = Math.min(n, c.length); k < end; ++k) if (c[k] < least[k]) least[k] = c[k];
    for (let k = 0; k < n; ++k) if (least[k] === Infinity) least[k] = -140;
    inDevicePixels(s, (d) => fillBelow(d, fromBins(least), deviceBottom, pal.a(pal.purple, 0.3)));
  }

  // Reference
  if (frame.ref !== null && frame.ref.length > 0) {
    const ref = fromBins(frame.ref);
    inDevicePixels(s, (d) => strokeCurve(d, ref, pal.a(pal.ref, 0.95), 1.2 * r));
  }

  // Before
  if (p.ghost && p.ghost.length === n) {
    const ghost = fromBins(p.ghost);
    inDevicePixels(s, (d) => strokeCurve(d, ghost, pal.a(pal.ink, 0.9), 1.2 * r, [3 * r, 3 * r]));
    ctx.font = monoFont(10);
    ctx.fillStyle = pal.a(pal.ink, 0.75);
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText("- - Before", right - 4, bottom - 3);
  }

  // Main and Max
  if (showMain) {
    const main = fromBins(frame.avg);
    inDevicePixels(s, (d) => {
      fillBelow(d, main, deviceBottom, pal.a(pal.peri, 0.18));
      strokeCurve(d, main, pal.a(pal.peri, p.showMax ? 0.55 : 0.95), 1.2 * r);
    });
  }
  if (p.showMax) {
    const peak = fromBins(frame.peak);
    inDevicePixels(s, (d) => strokeCurve(d, peak, pal.a(pal.peri, 0.95), r));
  }

  ctx.restore();

  // Legend
  if (showMain) key.legend.push({ label: "Main", colour: pal.a(pal.peri, 0.95) });
  if (p.showMax && showMain) key.legend.push({ label: "Max", colour: pal.a(pal.peri, 0.55) });
  if (frame.ref !== null && frame.ref.length > 0) key.legend.push({ label: "Ref", colour: pal.a(pal.ref, 0.95) });
  if (overlapCurves.length >= 2) key.legend.push({ label: `Overlap · ${overlapCurves.length}`, colour: pal.a(pal.purple, 0.9) });
  for (const t of shownPeers) key.legend.push({ label: t.name, colour: t.colour });
  if (envelope) key.legend.push({ label: `Envelope · ${snaps.length} refs`, colour: pal.a(pal.ink, 0.45) });
  else for (const t of snaps) key.legend.push({ label: `◎ ${t.name}`, colour: p.snapshotColour(t.name) });
  key.info = binInfo(frame.block, frame.sampleRate);
  return key;
}

export function SpectrumView(props: SpectrumViewProps) {
  const levels = useRef<LevelRange>({ top: 0, bottom: -props.rangeDb });
  const propsRef = useRef(props);
  propsRef.current = props;
  const { canvas, hover } = useCanvasDraw(
    "spectrum",
    props.frame,
    (c, frame) => {
      const key = drawSpectrum(c, frame, propsRef.current, levels);
      propsRef.current.onKey?.(key);
    },
    (c, owner, frame, hoverHz) => drawSpectrumHover(c, owner, frame, hoverHz, propsRef.current),
    props.hoverHz,
    [
      props.scale,
      props.showMax,
      props.autoRange,
      props.rangeDb,
      props.showZones,
      props.showPeers,
      props.hold,
      props.hiddenPeers,
      props.range.lo,
      props.range.hi,
      props.showMain,
      props.ghost,
      props.band?.hz,
      props.band?.q,
      props.snapshotColour,
      props.silent,
    ],
  );
  usePlotPointer(
    canvas,
    propsRef,
    (e, box) => {
      const fraction = (e.clientX - box.left - margins.left) / (box.width - margins.left - margins.right);
      const yy = e.clientY - box.top;
      if (fraction < 0 || fraction > 1 || yy < margins.top || yy > box.height - margins.bottom) return null;
      return fractionFrequency(fraction, propsRef.current.scale, propsRef.current.range);
    },
    spectrumLimits,
    () => propsRef.current.scale !== "lin",
  );
  return (
    <>
      <canvas ref={canvas} className="spec__canvas" aria-label="Spectrum" />
      <canvas ref={hover} className="plot__hover" aria-hidden="true" />
    </>
  );
}
