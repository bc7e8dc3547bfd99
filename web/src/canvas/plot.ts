// What the spectrum and space plots share: the plot and its hover on
// stacked canvases, kept layers, curve paths (laid out per device pixel column), the
// hover line and label, the shared hover frequency and the draw loop that
// runs on new frames and hover changes only.
import { useEffect, useRef } from "react";
import type { SpectrumEvent } from "../backend/records";
import { spectrumStore, ValueStore } from "../backend/stores";
import { zoomRange, type Curve, type FrequencyRange } from "../measure/spectrum";
import type { CanvasPalette } from "../shell/themes";
import { inDevicePixels, monoFont, prepareSurface, timeDrawing, useCanvasView, type Surface } from "./surface";

// What a plot's drawing tells the legend above it and the verdicts below it.
export interface PlotKeyContent {
  legend: { label: string; colour: string }[];
  info: string;
  lines: { text: string; warn: boolean }[];
}

export const emptyPlotKey = (): PlotKeyContent => ({ legend: [], info: "", lines: [] });

// The hover frequency the spectrum and space views share.
export const hoverStore = new ValueStore<number | null>(null);

// What the spectrum and space views take alike.
export interface PlotViewProps {
  // left out: the view follows the spectrum store
  frame?: SpectrumEvent | null;
  hold: boolean;
  // left out: the shared hover frequency
  hoverHz?: number | null;
  onHover?: (hz: number | null) => void;
  hiddenPeers: ReadonlySet<string>;
  snapshotColour: (name: string) => string;
  range: FrequencyRange;
  onRange: (range: FrequencyRange) => void;
  onKey?: (content: PlotKeyContent) => void;
}

export const sameInputs = (a: readonly unknown[], b: readonly unknown[]): boolean =>
  a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

// An offscreen canvas of the given size, cleared, with its drawing state as
// new. The size is set only when it changes: setting it, even to the same
// value, makes the canvas drop and allocate its pixels again.
function blankContext(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    return canvas.getContext("2d");
  }
  const ctx = canvas.getContext("2d");
  if (ctx === null) return null;
  if (typeof ctx.reset === "function") ctx.reset();
  else {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.setLineDash([]);
    ctx.clearRect(0, 0, width, height);
  }
  return ctx;
}

// A plot is drawn whole onto its canvas when its inputs change, and the hover
// (line and label) on a canvas of its own stacked over it, so that a pointer
// move or a new hover label redraws only the hover's few pixels, and a new
// frame never copies a kept plot.
interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}
interface PlotKept {
  inputs: unknown[];
  content: PlotKeyContent;
}
const plots = new WeakMap<HTMLCanvasElement, PlotKept>();

// Draws the plot when its inputs (or the canvas's size) changed since the
// last drawing; returns what the drawing told the legend.
export function plotDraw(name: string, canvas: HTMLCanvasElement, inputs: unknown[], draw: (s: Surface) => PlotKeyContent): PlotKeyContent {
  const view = prepareSurface(canvas, false);
  if (view === null) return emptyPlotKey();
  const all = [...inputs, canvas.width, canvas.height, view.ratio];
  const kept = plots.get(canvas);
  if (kept !== undefined && sameInputs(all, kept.inputs)) return kept.content;
  const started = performance.now();
  inDevicePixels(view, (ctx) => ctx.clearRect(0, 0, canvas.width, canvas.height));
  const content = draw(view);
  plots.set(canvas, { inputs: all, content });
  timeDrawing(`${name} base`, started);
  return content;
}

interface HoverKept {
  inputs: unknown[];
  width: number;
  height: number;
  over: Box[];
}
const hovers = new WeakMap<HTMLCanvasElement, HoverKept>();

// Draws the hover onto its own canvas when its inputs changed: clears what the
// last hover drew (the boxes it told through touched) and draws the new one.
export function hoverDraw(canvas: HTMLCanvasElement, inputs: unknown[], draw: (s: Surface) => void): void {
  const view = prepareSurface(canvas, false);
  if (view === null) return;
  const width = canvas.width;
  const height = canvas.height;
  const all = [...inputs, width, height, view.ratio];
  const kept = hovers.get(canvas);
  if (kept !== undefined && sameInputs(all, kept.inputs)) return;
  inDevicePixels(view, (ctx) => {
    if (kept !== undefined && kept.width === width && kept.height === height) for (const b of kept.over) ctx.clearRect(b.x, b.y, b.w, b.h);
    else ctx.clearRect(0, 0, width, height);
  });
  const over: Box[] = [];
  const r = view.ratio;
  draw({
    ...view,
    touched: (x, y, w, h) => {
      // whole device pixels, a pixel wider each side for the edges' smoothing
      const x0 = Math.max(0, Math.floor(x * r) - 1);
      const y0 = Math.max(0, Math.floor(y * r) - 1);
      const x1 = Math.min(width, Math.ceil((x + w) * r) + 1);
      const y1 = Math.min(height, Math.ceil((y + h) * r) + 1);
      if (x1 > x0 && y1 > y0) over.push({ x: x0, y: y0, w: x1 - x0, h: y1 - y0 });
    },
  });
  hovers.set(canvas, { inputs: all, width, height, over });
}

// A part of a plot that changes rarely (the background with its grid and
// labels, the instrument guide), drawn into a canvas of its own while its
// inputs and the plot's size stay the same, and copied onto each new drawing
// of the plot; paint draws it as it would draw onto the plot.
interface KeptLayer {
  canvas: HTMLCanvasElement;
  inputs: unknown[];
}
const keptLayers = new WeakMap<HTMLCanvasElement, Map<string, KeptLayer>>();

export function drawKeptLayer(owner: HTMLCanvasElement, name: string, s: Surface, inputs: unknown[], paint: (s: Surface) => void): void {
  let byName = keptLayers.get(owner);
  if (byName === undefined) {
    byName = new Map();
    keptLayers.set(owner, byName);
  }
  let layer = byName.get(name);
  if (layer === undefined) {
    layer = { canvas: document.createElement("canvas"), inputs: [] };
    byName.set(name, layer);
  }
  const width = s.ctx.canvas.width;
  const height = s.ctx.canvas.height;
  const all = [...inputs, width, height, s.ratio];
  if (!sameInputs(all, layer.inputs)) {
    const ctx = blankContext(layer.canvas, width, height);
    if (ctx === null) {
      paint(s);
      return;
    }
    ctx.setTransform(s.ratio, 0, 0, s.ratio, 0, 0);
    paint({ ctx, width: s.width, height: s.height, ratio: s.ratio, palette: s.palette });
    layer.inputs = all;
  }
  const kept = layer.canvas;
  inDevicePixels(s, (ctx) => ctx.drawImage(kept, 0, 0));
}

// What a plot shows that is not in the document (grid labels, hover text),
// kept on the canvas as data attributes for tests and tools.
export function markCanvas(canvas: HTMLCanvasElement, name: "grid" | "hover", value: string): void {
  if (canvas.dataset[name] !== value) canvas.dataset[name] = value;
}

// "#rrggbb" with a two-digit hexadecimal alpha; other colours as they are.
export const hexAlpha = (colour: string, alpha: string): string => (/^#[0-9a-fA-F]{6}$/.test(colour) ? colour + alpha : colour);

export function tracePath(ctx: CanvasRenderingContext2D, c: Curve): void {
  ctx.beginPath();
  for (let i = 0; i < c.xs.length; ++i) {
    if (i === 0) ctx.moveTo(c.xs[i], c.ys[i]);
    else ctx.lineTo(c.xs[i], c.ys[i]);
  }
}

// A curve's line of the given width, in device pixels like the curve. Lines wider than a
// pixel are laid down as hairlines side by side across the width: they look
// the same, and a canvas strokes a long hairline many times faster than a
// wider line.
export function strokeCurve(ctx: CanvasRenderingContext2D, c: Curve, colour: string, width: number, dash: number[] = []): void {
  if (c.xs.length < 2) return;
  ctx.setLineDash(dash);
  ctx.strokeStyle = colour;
  ctx.lineWidth = Math.min(1, width);
  const passes = width > 1 ? Math.ceil(width) : 1;
  for (let i = 0; i < passes; ++i) {
    const offset = passes > 1 ? (width - 1) * (i / (passes - 1) - 0.5) : 0;
    ctx.beginPath();
    for (let j = 0; j < c.xs.length; ++j) {
      if (j === 0) ctx.moveTo(c.xs[j], c.ys[j] + offset);
      else ctx.lineTo(c.xs[j], c.ys[j] + offset);
    }
    ctx.stroke();
  }
  ctx.setLineDash([]);
}

export function fillBelow(ctx: CanvasRenderingContext2D, c: Curve, bottom: number, colour: string): void {
  if (c.xs.length < 2) return;
  tracePath(ctx, c);
  ctx.lineTo(c.xs[c.xs.length - 1], bottom);
  ctx.lineTo(c.xs[0], bottom);
  ctx.closePath();
  ctx.fillStyle = colour;
  ctx.fill();
}

// A label box beside the pointer.
export function drawHoverLabel(
  s: Surface,
  pal: CanvasPalette,
  text: string,
  at: { x: number; y: number },
  box: { left: number; top: number; right: number; bottom: number },
): void {
  const { ctx } = s;
  ctx.font = monoFont(10);
  const w = ctx.measureText(text).width + 10;
  const h = 16;
  let x = at.x + 6;
  if (x + w > box.right) x = at.x - 6 - w;
  x = Math.max(box.left, x);
  const y = Math.min(box.bottom - h, Math.max(box.top, at.y));
  s.touched?.(x, y, w, h);
  ctx.fillStyle = pal.a(pal.navy2, 0.9);
  ctx.fillRect(x, y, w, h);
  ctx.fillStyle = pal.ink;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x + 5, y + h / 2);
}

// A dashed vertical or horizontal line, one pixel wide.
export function dashedLine(s: Surface, x0: number, y0: number, x1: number, y1: number, colour: string, dash: number[]): void {
  const { ctx } = s;
  s.touched?.(Math.min(x0, x1) - 1, Math.min(y0, y1) - 1, Math.abs(x1 - x0) + 2, Math.abs(y1 - y0) + 2);
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.setLineDash(dash);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.setLineDash([]);
}

export function drawHold(s: Surface, pal: CanvasPalette, right: number, top: number): void {
  const { ctx } = s;
  ctx.font = monoFont(10);
  ctx.fillStyle = pal.a(pal.orange, 0.9);
  ctx.textAlign = "right";
  ctx.textBaseline = "top";
  ctx.fillText("HOLD", right - 4, top + 3);
}

// A plot and its hover: the plot is drawn on the next animation frame after
// a new frame (from the prop, or from the spectrum store when the prop is left
// out) or a change of the properties; the hover on its own canvas after a
// hover change (the shared hover when the prop is left out), a new frame or a
// change of the properties. React does not render per frame.
export interface PlotCanvases {
  canvas: React.RefObject<HTMLCanvasElement | null>;
  hover: React.RefObject<HTMLCanvasElement | null>;
}

export function useCanvasDraw(
  name: string,
  frameProp: SpectrumEvent | null | undefined,
  draw: (canvas: HTMLCanvasElement, frame: SpectrumEvent | null) => void,
  drawHover: (canvas: HTMLCanvasElement, owner: HTMLCanvasElement, frame: SpectrumEvent | null, hoverHz: number | null) => void,
  hoverProp: number | null | undefined,
  deps: unknown[],
): PlotCanvases {
  const frameFollows = frameProp === undefined ? [spectrumStore] : [];
  const frameNow = () => (frameProp === undefined ? spectrumStore.get() : frameProp);
  const { canvas } = useCanvasView((c) => draw(c, frameNow()), [frameProp, ...deps], { timing: "frame", follows: frameFollows, name });
  const { canvas: hover } = useCanvasView(
    (c) => {
      const owner = canvas.current;
      if (owner !== null) drawHover(c, owner, frameNow(), hoverProp === undefined ? hoverStore.get() : hoverProp);
    },
    [frameProp, hoverProp, ...deps],
    { timing: "frame", follows: [...frameFollows, ...(hoverProp === undefined ? [hoverStore] : [])], name: `${name} hover` },
  );
  return { canvas, hover };
}

// Pointer and wheel on a plot: moving reports the frequency under the
// pointer (frequencyAt, from the canvas's box; null outside the plot) as the
// hover, leaving clears it, the wheel zooms about it and a double-click goes
// back to the limits. The wheel listener is non-passive, so the card does not
// scroll while the plot zooms.
export function usePlotPointer(
  canvas: React.RefObject<HTMLCanvasElement | null>,
  props: React.RefObject<PlotViewProps>,
  frequencyAt: (e: MouseEvent, box: DOMRect) => number | null,
  limits: FrequencyRange,
  zooms: () => boolean = () => true,
): void {
  const h = useRef({ frequencyAt, zooms });
  h.current = { frequencyAt, zooms };
  useEffect(() => {
    const c = canvas.current;
    if (c === null) return;
    const at = (e: MouseEvent) => h.current.frequencyAt(e, c.getBoundingClientRect());
    const setHover = (hz: number | null) => (props.current.onHover ?? hoverStore.set)(hz);
    const move = (e: MouseEvent) => setHover(at(e));
    const leave = () => setHover(null);
    const wheel = (e: WheelEvent) => {
      if (!h.current.zooms()) return;
      const hz = at(e);
      if (hz === null) return;
      e.preventDefault();
      const next = zoomRange(props.current.range, hz, e.deltaY, limits);
      if (next !== null) props.current.onRange(next);
    };
    const reset = () => props.current.onRange({ ...limits });
    c.addEventListener("mousemove", move);
    c.addEventListener("mouseleave", leave);
    c.addEventListener("wheel", wheel, { passive: false });
    c.addEventListener("dblclick", reset);
    return () => {
      c.removeEventListener("mousemove", move);
      c.removeEventListener("mouseleave", leave);
      c.removeEventListener("wheel", wheel);
      c.removeEventListener("dblclick", reset);
    };
  }, [canvas, props, limits]);
}
