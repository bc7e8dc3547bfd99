// Frequency against stereo position: a cloud of dots for Main and the
// reference, the crowded cells where sources share a place, the free places
// and a guide of where instruments usually sit.
import { useRef } from "react";
import {
  cachedClashGrid,
  cellIndex,
  clashColumns,
  clashRows,
  findFights,
  freeRuns,
  gridFrequency,
  type ClashGrid,
} from "../measure/clash";
import type { SpectrumEvent } from "../backend/records";
import { guideLabelSpot, spaceDots, spaceFraction, spaceGrid, guideBoxes, spaceLimits, type LabelBox } from "../measure/space";
import { gridLabel, hoverLabel, type FrequencyRange } from "../measure/spectrum";
import { canvasPalette, parseColour } from "../shell/themes";
import { DotLayer } from "../canvas/dotLayer";
import type { PlotKeyContent } from "../canvas/plot";
import {
  dashedLine,
  drawHold,
  drawKeptLayer,
  drawHoverLabel,
  hoverDraw,
  markCanvas,
  plotDraw,
  useCanvasDraw,
  usePlotPointer,
  type PlotViewProps,
} from "../canvas/plot";
import { inDevicePixels, monoFont, snapToPixel, uiFont, type Surface } from "../canvas/surface";

export interface SpaceViewProps extends PlotViewProps {
  showGuide: boolean;
  showRef: boolean;
  showCrowd: boolean;
  refIsPeer: boolean;
  bus?: boolean;
  // the reference snapshot's name when the reference is a snapshot
  refSnapshot?: string;
}

const margins = { left: 34, right: 34, top: 10, bottom: 18 };
const dotLayers = new WeakMap<HTMLCanvasElement, DotLayer>();

export function drawSpace(canvas: HTMLCanvasElement, frame: SpectrumEvent | null, p: SpaceViewProps): PlotKeyContent {
  const pal = canvasPalette();
  const inputs: unknown[] = [frame, p.showGuide, p.showRef, p.showCrowd, p.refIsPeer, p.hold, p.hiddenPeers];
  inputs.push(p.range.lo, p.range.hi, p.bus ?? false, p.refSnapshot ?? "", pal);
  return plotDraw("space", canvas, inputs, (s) => drawSpaceBase(canvas, s, frame, p));
}

function spaceBox(s: Surface, range: FrequencyRange) {
  const left = margins.left;
  const top = margins.top;
  const pw = Math.max(1, s.width - left - margins.right);
  const ph = Math.max(1, s.height - top - margins.bottom);
  const bottom = top + ph;
  const y = (hz: number) => bottom - spaceFraction(hz, range) * ph;
  const x = (pan: number) => left + ((Math.max(-1, Math.min(1, pan)) + 1) / 2) * pw;
  return { left, top, pw, ph, bottom, right: left + pw, x, y };
}

// The hover line and label, on the canvas over the plot; the plot's canvas
// (owner) keeps the label's text.
export function drawSpaceHover(canvas: HTMLCanvasElement, owner: HTMLCanvasElement, hoverHz: number | null, p: SpaceViewProps): void {
  const range = p.range;
  const inside = hoverHz !== null && hoverHz >= range.lo && hoverHz <= range.hi;
  const text = inside && hoverHz !== null ? hoverLabel(hoverHz, null) : "";
  markCanvas(owner, "hover", text);
  const pal = canvasPalette();
  hoverDraw(canvas, [text, inside ? hoverHz : null, range.lo, range.hi, pal], (s) => {
    if (!inside || hoverHz === null) return;
    const { left, top, bottom, right, y } = spaceBox(s, range);
    const hy = y(hoverHz);
    dashedLine(s, left, hy, right, hy, pal.a(pal.ink, 0.7), [4, 3]);
    drawHoverLabel(s, pal, text, { x: left, y: hy - 20 }, { left, top, right, bottom });
  });
}

// The background, the frequency and position lines and their labels.
function drawSpaceGrid(canvas: HTMLCanvasElement, s: Surface, range: FrequencyRange): void {
  const { ctx, width, height } = s;
  const pal = canvasPalette();
  ctx.fillStyle = pal.navy2;
  ctx.fillRect(0, 0, width, height);
  const { left, top, bottom, right, x, y } = spaceBox(s, range);
  ctx.strokeStyle = pal.a(pal.peri, 0.1);
  ctx.lineWidth = 1;
  ctx.font = monoFont(9.5);
  ctx.fillStyle = pal.inkDim;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  const lines = spaceGrid(range, y, 18);
  markCanvas(canvas, "grid", lines.map(gridLabel).join(" "));
  for (const hz of lines) {
    const gy = snapToPixel(s, y(hz));
    ctx.beginPath();
    ctx.moveTo(left, gy);
    ctx.lineTo(right, gy);
    ctx.stroke();
    ctx.fillText(gridLabel(hz), left - 4, Math.min(bottom - 4, Math.max(top + 4, gy)));
  }
  for (const pan of [-1, -0.5, 0, 0.5, 1]) {
    const gx = snapToPixel(s, x(pan));
    ctx.strokeStyle = pan === 0 ? pal.a(pal.ink, 0.25) : pal.a(pal.peri, 0.1);
    ctx.beginPath();
    ctx.moveTo(gx, top);
    ctx.lineTo(gx, bottom);
    ctx.stroke();
  }
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  ctx.fillText("LEFT", x(-0.85), bottom + 4);
  ctx.fillText("MONO", x(0), bottom + 4);
  ctx.fillText("RIGHT", x(0.85), bottom + 4);
}

// Where instruments usually sit, inside the plot's box.
function drawSpaceGuide(s: Surface, range: FrequencyRange): void {
  const { ctx } = s;
  const { left, top, pw, ph, bottom, x, y } = spaceBox(s, range);
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, pw, ph);
  ctx.clip();
  ctx.font = uiFont(10);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const labels: LabelBox[] = [];
  for (const b of guideBoxes()) {
    const x0 = x(b.panFrom);
    const x1 = x(b.panTo);
    const y0 = y(b.to);
    const y1 = y(b.from);
    if (y1 < top || y0 > bottom) continue;
    ctx.beginPath();
    ctx.roundRect(x0, y0, x1 - x0, y1 - y0, 4);
    ctx.strokeStyle = b.colour + "8c";
    ctx.lineWidth = 1.2;
    ctx.stroke();
    if (y0 >= top) {
      const spot = guideLabelSpot(ctx.measureText(b.name).width, (x0 + x1) / 2, y0, Math.min(y1, bottom), labels);
      if (spot !== null) {
        labels.push(spot);
        ctx.fillStyle = b.colour + "d9";
        ctx.fillText(b.name, spot.x, spot.y);
      }
    }
  }
  ctx.restore();
}

function drawSpaceBase(canvas: HTMLCanvasElement, s: Surface, frame: SpectrumEvent | null, p: SpaceViewProps): PlotKeyContent {
  const key: PlotKeyContent = { legend: [], info: "", lines: [] };
  const { ctx, ratio: r } = s;
  const pal = canvasPalette();
  const range = p.range;
  const { left, top, pw, ph, bottom, right, x, y } = spaceBox(s, range);
  drawKeptLayer(canvas, "grid", s, [range.lo, range.hi, pal], (g) => drawSpaceGrid(canvas, g, range));

  const hasSpace = frame !== null && frame.spaceL !== null && frame.spaceR !== null;
  const rowY = (row: number) => y(gridFrequency(row / clashRows));
  const colX = (column: number) => left + (column / clashColumns) * pw;

  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, pw, ph);
  ctx.clip();

  // Crowded cells
  let grid: ClashGrid | null = null;
  if (p.showCrowd && hasSpace && frame !== null) {
    grid = cachedClashGrid(frame, { includeRef: p.showRef && !p.refIsPeer, hiddenPeers: p.hiddenPeers, refSnapshot: p.refSnapshot });
    for (let row = 0; row < clashRows; ++row)
      for (let column = 0; column < clashColumns; ++column) {
        const count = grid.counts[cellIndex(row, column)];
        if (count === 0) continue;
        ctx.fillStyle =
          count >= 2 ? pal.a(pal.orange, Math.min(0.55, 0.18 + 0.14 * (count - 1))) : pal.a(pal.peri, 0.06);
        const y0 = rowY(row + 1);
        const y1 = rowY(row);
        ctx.fillRect(colX(column), y0, colX(column + 1) - colX(column), y1 - y0);
      }
  }

  // Guide
  if (p.showGuide) drawKeptLayer(canvas, "guide", s, [range.lo, range.hi, pal], (g) => drawSpaceGuide(g, range));

  // Dots: the reference first, then Main, adding up where they meet; the
  // dots are laid down in device pixels
  if (hasSpace && frame !== null) {
    const layer = dotLayers.get(canvas) ?? new DotLayer();
    dotLayers.set(canvas, layer);
    const showRef = p.showRef && frame.spaceRefL !== null && frame.spaceRefR !== null;
    const key = [frame, range.lo, range.hi, pw, ph, r, showRef, pal];
    if (!layer.holds(key)) {
      layer.begin(pw * r, ph * r, key);
      const dots = (L: Float32Array, R: Float32Array, colour: string) => {
        const d = spaceDots(L, R, frame.sampleRate, frame.spaceBlock, ph);
        const rgb = parseColour(colour);
        for (let i = 0; i < d.hz.length; ++i) {
          const yy = y(d.hz[i]);
          if (yy < top || yy > bottom) continue;
          layer.add((x(d.pan[i]) - left) * r, (yy - top) * r, d.size[i] * r, d.alpha[i], rgb);
        }
      };
      if (showRef) dots(frame.spaceRefL!, frame.spaceRefR!, pal.ref);
      dots(frame.spaceL!, frame.spaceR!, pal.peri);
      layer.finish();
    }
    const t = layer.touched();
    if (t.w > 0 && t.h > 0)
      inDevicePixels(s, (d) => {
        d.globalCompositeOperation = "lighter";
        d.drawImage(layer.canvas, t.x, t.y, t.w, t.h, left * r + t.x, top * r + t.y, t.w, t.h);
        d.globalCompositeOperation = "source-over";
      });
  }

  ctx.restore();
  if (p.hold) drawHold(s, pal, right, top);

  // Legend and verdicts
  key.legend.push({ label: "Main", colour: pal.a(pal.peri, 0.95) });
  if (p.showRef && frame !== null && frame.spaceRefL !== null) key.legend.push({ label: "Ref", colour: pal.ref });
  if (p.showCrowd) key.legend.push({ label: "Fight", colour: pal.a(pal.orange, 0.5) });
  if (p.showCrowd && grid !== null && frame !== null) {
    const hasPeers = frame.peerTraces.length > 0;
    if (!p.bus) {
      const fights = findFights(grid).slice(0, 2);
      if (fights.length > 0) key.lines.push({ text: `fight: ${fights.map((f) => f.label).join(" · ")}`, warn: true });
    } else if (hasPeers) {
      key.lines.push({ text: "mix bus: the others are stems of this mix, so no fights are judged here", warn: false });
    }
    const free = freeRuns(grid).slice(0, 2);
    if (free.length > 0) key.lines.push({ text: `free: ${free.map((f) => f.label).join(" · ")}`, warn: false });
    if (key.lines.length === 0)
      key.lines.push({
        text: hasPeers ? "no fights right now" : "play something; add Orvelline to other tracks to see fights",
        warn: false,
      });
  }
  return key;
}

export function SpaceView(props: SpaceViewProps) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const { canvas, hover } = useCanvasDraw(
    "space",
    props.frame,
    (c, frame) => {
      const key = drawSpace(c, frame, propsRef.current);
      propsRef.current.onKey?.(key);
    },
    (c, owner, _frame, hoverHz) => drawSpaceHover(c, owner, hoverHz, propsRef.current),
    props.hoverHz,
    [
      props.showGuide,
      props.showRef,
      props.showCrowd,
      props.refIsPeer,
      props.hold,
      props.hiddenPeers,
      props.range.lo,
      props.range.hi,
      props.bus,
      props.refSnapshot,
    ],
  );
  usePlotPointer(
    canvas,
    propsRef,
    (e, box) => {
      const xx = e.clientX - box.left;
      const fraction = (box.height - margins.bottom - (e.clientY - box.top)) / (box.height - margins.top - margins.bottom);
      if (fraction < 0 || fraction > 1 || xx < margins.left || xx > box.width - margins.right) return null;
      const range = propsRef.current.range;
      return range.lo * Math.pow(range.hi / range.lo, fraction);
    },
    spaceLimits,
  );
  return (
    <>
      <canvas ref={canvas} className="space__canvas" aria-label="Space" />
      <canvas ref={hover} className="plot__hover" aria-hidden="true" />
    </>
  );
}
