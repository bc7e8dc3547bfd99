// What the canvas views share: a canvas sized to its box times the device
// pixel ratio, drawn in CSS pixels, and redrawn when its inputs, its size or
// the theme change.
import { useEffect, useLayoutEffect, useRef, type DependencyList } from "react";
import { elementSize, watchSize } from "../controls/elementSize";
import { canvasPalette, onPaletteChange, type CanvasPalette } from "../shell/themes";

export interface CanvasFrame {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  dpr: number;
  palette: CanvasPalette;
}

// Canvas text sizes are CSS pixels; every font ends with a generic family.
export const monoFont = (px: number, weight = ""): string =>
  `${weight !== "" ? `${weight} ` : ""}${px}px "Cascadia Code", "SF Mono", Consolas, monospace`;

// clear: false keeps what the canvas shows (when its size stays the same),
// for views that repaint only the parts that changed.
export function prepareCanvas(canvas: HTMLCanvasElement, clear = true): CanvasFrame | null {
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
  ctx.setTransform(w / width, 0, 0, h / height, 0, 0);
  return { ctx, width, height, dpr, palette: canvasPalette() };
}

// Draws on each change of deps, and again when the canvas is resized or the
// theme changes.
export function useCanvas(draw: (frame: CanvasFrame) => void, deps: DependencyList) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef(draw);
  latest.current = draw;
  const redraw = useRef(() => {
    const c = canvas.current;
    if (c === null) return;
    const frame = prepareCanvas(c);
    if (frame !== null) latest.current(frame);
  });
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => redraw.current(), deps);
  useEffect(() => {
    const c = canvas.current;
    if (c === null) return;
    const stopSize = watchSize(c, redraw.current);
    const stopTheme = onPaletteChange(redraw.current);
    return () => {
      stopSize();
      stopTheme();
    };
  }, []);
  return canvas;
}

// A layer that changes rarely (grids, labels), drawn once into its own canvas
// and copied onto each frame while its key stays the same.
export class StaticLayer {
  private key = "";
  private canvas: HTMLCanvasElement | null = null;

  draw(frame: CanvasFrame, key: string, paint: (frame: CanvasFrame) => void): void {
    const { width, height, dpr } = frame;
    const w = frame.ctx.canvas.width;
    const h = frame.ctx.canvas.height;
    const p = frame.palette;
    const full = `${w}x${h}@${dpr}|${p.navy2}${p.peri}${p.ink}${p.inkDim}${p.inkFaint}${p.purple}${p.orange}${p.ref}|${key}`;
    if (this.canvas === null || this.key !== full) {
      const layer = this.canvas ?? document.createElement("canvas");
      layer.width = w;
      layer.height = h;
      const ctx = layer.getContext("2d");
      if (ctx === null) return paint(frame);
      ctx.setTransform(w / width, 0, 0, h / height, 0, 0);
      paint({ ...frame, ctx });
      this.canvas = layer;
      this.key = full;
    }
    const ctx = frame.ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.canvas, 0, 0);
    ctx.restore();
  }
}
