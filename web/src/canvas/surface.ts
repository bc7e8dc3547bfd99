// The one way the page's canvas views draw: the canvas's backing store has
// the device pixels of its box, drawing is in CSS pixels, and a view is drawn
// again when its inputs change, when a store it follows has something new,
// when its box is resized and when the theme changes.
import { useEffect, useLayoutEffect, useRef, type DependencyList, type RefObject } from "react";
import { elementSize, watchSize } from "../controls/elementSize";
import { canvasPalette, onPaletteChange, type CanvasPalette } from "../shell/themes";

export interface Surface {
  ctx: CanvasRenderingContext2D;
  // the box in CSS pixels
  width: number;
  height: number;
  // device pixels per CSS pixel (the backing store's width over the box's),
  // on both axes
  ratio: number;
  palette: CanvasPalette;
  // told the box (CSS pixels) of what is drawn over a kept plot, so that the
  // next drawing puts back only those parts of the plot (see layeredDraw)
  touched?: (x: number, y: number, w: number, h: number) => void;
}

// Canvas text sizes are CSS pixels; every font ends with a generic family.
export const monoFont = (px: number, weight = ""): string =>
  `${weight !== "" ? `${weight} ` : ""}${px}px "Cascadia Code", "SF Mono", Consolas, monospace`;
export const uiFont = (px: number): string => `${px}px "Segoe UI Variable", "Segoe UI", system-ui, sans-serif`;

// The CSS coordinate of the middle of the device pixel that v falls in, so
// that a one-pixel line drawn there is sharp.
export const snapToPixel = (s: Surface, v: number): number => (Math.round(v * s.ratio) + 0.5) / s.ratio;

// Draws fn with the canvas's own device pixels as units (for work laid out
// per device pixel: curves with one point per pixel column, images of
// device-pixel size), then goes back to CSS pixels.
export function inDevicePixels(s: Surface, fn: (ctx: CanvasRenderingContext2D) => void): void {
  const { ctx } = s;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  fn(ctx);
  ctx.restore();
}

// Sizes the canvas's backing store to its box in device pixels and sets the
// drawing to CSS pixels; null while it has no box or no context. clear: false
// keeps what the canvas shows (when its size stays the same), for views that
// repaint only the parts that changed.
export function prepareSurface(canvas: HTMLCanvasElement, clear = true): Surface | null {
  const { width, height } = elementSize(canvas);
  if (!(width > 0) || !(height > 0)) return null;
  const dpr = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const w = Math.max(1, Math.round(width * dpr));
  const h = Math.max(1, Math.round(height * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (ctx === null) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  ctx.setLineDash([]);
  if (clear) ctx.clearRect(0, 0, w, h);
  // One scale for both axes, so that circles stay round: the surface's
  // height is the backing store's at the width's scale.
  const ratio = w / width;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, width, height: h / ratio, ratio, palette: canvasPalette() };
}

// Time spent drawing per named view, for tools and the benchmark
// (window.__orvellineDraws).
export const drawTimes: Record<string, { count: number; ms: number }> = {};
if (typeof window !== "undefined") (window as unknown as { __orvellineDraws: typeof drawTimes }).__orvellineDraws = drawTimes;

export function timeDrawing(name: string, started: number): void {
  const stat = (drawTimes[name] ??= { count: 0, ms: 0 });
  stat.count += 1;
  stat.ms += performance.now() - started;
}

interface Subscribable {
  subscribe(listener: () => void): () => void;
}

// A number per store, so that a view follows the same stores until the list
// changes.
const storeIds = new WeakMap<Subscribable, number>();
let storesSeen = 0;
const storeId = (s: Subscribable): number => {
  let id = storeIds.get(s);
  if (id === undefined) storeIds.set(s, (id = ++storesSeen));
  return id;
};

export interface CanvasViewOptions {
  // "now": an input change draws in the same commit (views drawn from the
  // frame React hands them); "frame": on the next animation frame, with every
  // request until then making one drawing
  timing?: "now" | "frame";
  // stores whose every change asks for a drawing
  follows?: readonly Subscribable[];
  // the name the drawing time is kept under
  name?: string;
}

export interface CanvasView {
  canvas: RefObject<HTMLCanvasElement | null>;
  // asks for a drawing on the next animation frame
  redraw: () => void;
}

// A canvas view: paint draws the canvas (usually through prepareSurface or
// layeredDraw) and runs when deps change, when a followed store changes and
// when the canvas is resized or the theme changes.
export function useCanvasView(paint: (canvas: HTMLCanvasElement) => void, deps: DependencyList, options: CanvasViewOptions = {}): CanvasView {
  const { timing = "now", follows = [], name } = options;
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const latest = useRef(paint);
  latest.current = paint;
  const nameRef = useRef(name);
  nameRef.current = name;
  const run = useRef(() => {
    const c = canvas.current;
    if (c === null) return;
    const started = performance.now();
    latest.current(c);
    if (nameRef.current !== undefined) timeDrawing(nameRef.current, started);
  });
  const pending = useRef(0);
  const schedule = useRef(() => {
    if (pending.current !== 0) return;
    pending.current = requestAnimationFrame(() => {
      pending.current = 0;
      run.current();
    });
  });
  useLayoutEffect(() => {
    if (timing === "now") run.current();
    else schedule.current();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  const followsKey = follows.map(storeId).join(" ");
  useEffect(() => {
    const again = schedule.current;
    const c = canvas.current;
    const stops = [
      ...follows.map((s) => s.subscribe(again)),
      c === null ? () => undefined : watchSize(c, again),
      onPaletteChange(again),
    ];
    // what the stores changed to is drawn; a draw the previous subscriptions'
    // clean-up cancelled (Hold coming on stops following a store) comes back
    again();
    return () => {
      for (const stop of stops) stop();
      cancelAnimationFrame(pending.current);
      pending.current = 0;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [followsKey]);
  return { canvas, redraw: schedule.current };
}

// A canvas view drawn whole each time: draw gets the canvas prepared and
// cleared.
export function useSurface(draw: (s: Surface) => void, deps: DependencyList, options: CanvasViewOptions = {}): CanvasView {
  return useCanvasView(
    (c) => {
      const s = prepareSurface(c);
      if (s !== null) draw(s);
    },
    deps,
    options,
  );
}

// A layer that changes rarely (grids, labels), drawn once into its own canvas
// and copied onto each drawing while its key stays the same.
export class StaticLayer {
  private key = "";
  private canvas: HTMLCanvasElement | null = null;

  draw(s: Surface, key: string, paint: (s: Surface) => void): void {
    const { ratio } = s;
    const w = s.ctx.canvas.width;
    const h = s.ctx.canvas.height;
    const p = s.palette;
    const full = `${w}x${h}@${ratio}|${p.navy2}${p.peri}${p.ink}${p.inkDim}${p.inkFaint}${p.purple}${p.orange}${p.ref}|${key}`;
    if (this.canvas === null || this.key !== full) {
      const layer = this.canvas ?? document.createElement("canvas");
      layer.width = w;
      layer.height = h;
      const ctx = layer.getContext("2d");
      if (ctx === null) return paint(s);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      paint({ ...s, ctx });
      this.canvas = layer;
      this.key = full;
    }
    const layer = this.canvas;
    inDevicePixels(s, (ctx) => ctx.drawImage(layer, 0, 0));
  }
}
