// The Phase card's stereo scope: left against right, mid up and side across.
import { useRef } from "react";
import { inDevicePixels, monoFont, prepareSurface, useCanvasView, type Surface } from "../canvas/surface";
import type { CanvasPalette } from "../shell/themes";

export interface GoniometerProps {
  scope: Float32Array;
}

// The background, circle, axes, diagonals and labels.
function drawGoniometerGrid({ ctx, width, height, palette: p }: Surface): void {
  ctx.fillStyle = p.a(p.navy2, 0.55);
  ctx.fillRect(0, 0, width, height);
  const cx = width / 2;
  const cy = height / 2;
  const r = 0.46 * Math.min(width, height);
  const d = r * Math.SQRT1_2;

  ctx.lineWidth = 1;
  ctx.strokeStyle = p.a(p.peri, 0.22);
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = p.a(p.peri, 0.14);
  ctx.beginPath();
  ctx.moveTo(cx, cy - r);
  ctx.lineTo(cx, cy + r);
  ctx.moveTo(cx - r, cy);
  ctx.lineTo(cx + r, cy);
  ctx.stroke();
  ctx.strokeStyle = p.a(p.peri, 0.1);
  ctx.beginPath();
  ctx.moveTo(cx - d, cy - d);
  ctx.lineTo(cx + d, cy + d);
  ctx.moveTo(cx + d, cy - d);
  ctx.lineTo(cx - d, cy + d);
  ctx.stroke();

  // The labels sit in the margin outside the circle.
  const gap = Math.max(4, (0.5 * Math.min(width, height) - r) / 2);
  ctx.fillStyle = p.a(p.inkDim, 0.7);
  ctx.font = monoFont(9);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText("M", cx, cy - r - gap);
  ctx.fillText("S", cx + r + gap, cy);
  ctx.fillText("L", cx - d - gap, cy - d - gap);
  ctx.fillText("R", cx + d + gap, cy - d - gap);
}

// Where a scope point lands on the plot (CSS pixels).
function place(width: number, height: number) {
  const cx = width / 2;
  const cy = height / 2;
  const k = Math.SQRT1_2 * 0.95 * 0.46 * Math.min(width, height);
  return { cx, cy, k };
}

function drawTrace({ ctx, width, height, palette: p }: Surface, scope: Float32Array): void {
  const n = Math.floor(scope.length / 2);
  if (n < 2) return;
  const { cx, cy, k } = place(width, height);
  ctx.globalCompositeOperation = "lighter";
  ctx.lineWidth = 1.2;
  ctx.strokeStyle = p.a(p.peri, 0.85);
  ctx.beginPath();
  for (let i = 0; i < n; ++i) {
    const L = scope[2 * i];
    const R = scope[2 * i + 1];
    const x = cx + (R - L) * k;
    const y = cy - (L + R) * k;
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
  ctx.globalCompositeOperation = "source-over";
}

// A box in device pixels: x0, y0, x1, y1.
type Box = [number, number, number, number];

// The device pixels the trace can touch (its line's width and antialiasing
// included), inside the canvas; null when there is no trace.
function traceBox({ width, height, ratio }: Surface, scope: Float32Array, w: number, h: number): Box | null {
  const n = Math.floor(scope.length / 2);
  if (n < 2) return null;
  const { cx, cy, k } = place(width, height);
  let x0 = Infinity;
  let x1 = -Infinity;
  let y0 = Infinity;
  let y1 = -Infinity;
  for (let i = 0; i < n; ++i) {
    const L = scope[2 * i];
    const R = scope[2 * i + 1];
    const x = cx + (R - L) * k;
    const y = cy - (L + R) * k;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  if (!(x1 >= x0) || !(y1 >= y0)) return [0, 0, w, h];
  const pad = 2 * ratio + 1;
  return [
    Math.max(0, Math.floor(x0 * ratio - pad)),
    Math.max(0, Math.floor(y0 * ratio - pad)),
    Math.min(w, Math.ceil(x1 * ratio + pad)),
    Math.min(h, Math.ceil(y1 * ratio + pad)),
  ];
}

// The scope drawn over what the canvas shows: only the boxes of the last
// trace and of this one are put back to the grid and drawn again, so a
// narrow trace repaints a narrow part of the plot.
function drawGoniometerOver(frame: Surface, scope: Float32Array, grid: HTMLCanvasElement, last: Box | null): Box | null {
  const { ctx } = frame;
  const w = ctx.canvas.width;
  const h = ctx.canvas.height;
  const box = traceBox(frame, scope, w, h);
  const parts = [last, box].filter((b): b is Box => b !== null);
  if (parts.length === 0) return null;
  const u: Box = [
    Math.min(...parts.map((b) => b[0])),
    Math.min(...parts.map((b) => b[1])),
    Math.max(...parts.map((b) => b[2])),
    Math.max(...parts.map((b) => b[3])),
  ];
  if (!(u[2] > u[0]) || !(u[3] > u[1])) return box;
  const r = frame.ratio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(u[0] / r, u[1] / r, (u[2] - u[0]) / r, (u[3] - u[1]) / r);
  ctx.clip();
  inDevicePixels(frame, (c) => {
    const [x, y, bw, bh] = [u[0], u[1], u[2] - u[0], u[3] - u[1]];
    c.clearRect(x, y, bw, bh);
    c.drawImage(grid, x, y, bw, bh, x, y, bw, bh);
  });
  drawTrace(frame, scope);
  ctx.restore();
  return box;
}

// The grid drawn once into a canvas of the plot's size, for putting back
// parts of it.
function gridLayer(frame: Surface, layer: HTMLCanvasElement | null): HTMLCanvasElement | null {
  const canvas = layer ?? document.createElement("canvas");
  canvas.width = frame.ctx.canvas.width;
  canvas.height = frame.ctx.canvas.height;
  const ctx = canvas.getContext("2d");
  if (ctx === null) return null;
  ctx.setTransform(frame.ratio, 0, 0, frame.ratio, 0, 0);
  drawGoniometerGrid({ ...frame, ctx });
  return canvas;
}

export function Goniometer({ scope }: GoniometerProps) {
  // what the canvas shows: its size and palette, the grid under it and the
  // trace's box
  const shown = useRef<{ w: number; h: number; palette: CanvasPalette | null; grid: HTMLCanvasElement | null; box: Box | null }>({
    w: 0,
    h: 0,
    palette: null,
    grid: null,
    box: null,
  });
  const { canvas } = useCanvasView(
    (c) => {
      const frame = prepareSurface(c, false);
      if (frame === null) return;
      const last = shown.current;
      const w = c.width;
      const h = c.height;
      if (last.grid !== null && last.w === w && last.h === h && last.palette === frame.palette) {
        last.box = drawGoniometerOver(frame, scope, last.grid, last.box);
        return;
      }
      const grid = gridLayer(frame, last.grid);
      inDevicePixels(frame, (ctx) => {
        ctx.clearRect(0, 0, w, h);
        if (grid !== null) ctx.drawImage(grid, 0, 0);
      });
      if (grid === null) drawGoniometerGrid(frame);
      drawTrace(frame, scope);
      shown.current = { w, h, palette: frame.palette, grid, box: traceBox(frame, scope, w, h) };
    },
    [scope],
  );
  return (
    <div className="scope__box">
      <canvas className="scope__canvas" ref={canvas} role="img" aria-label="Goniometer" />
    </div>
  );
}
