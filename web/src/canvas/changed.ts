// Drawing again only what changed: where two drawings of the same curves
// differ, and copying just those parts of a new drawing onto the canvas shown.
// The web view repaints the area a canvas call touches, so a history whose
// picture moved only at one end repaints that end alone.
import { inDevicePixels, prepareSurface, type Surface } from "./surface";

// A curve as drawn: its points' x (rising) and y, in CSS pixels.
export interface Polyline {
  xs: readonly number[];
  ys: readonly number[];
}

// The curve's height at x, or null outside it (fewer than two points draw
// nothing).
function heightAt(c: Polyline, x: number, from: { i: number }): number | null {
  const n = c.xs.length;
  if (n < 2 || x < c.xs[0] || x > c.xs[n - 1]) return null;
  let i = from.i;
  while (i < n - 2 && c.xs[i + 1] < x) ++i;
  from.i = i;
  const x0 = c.xs[i];
  const x1 = c.xs[i + 1];
  if (!(x1 > x0)) return c.ys[i + 1];
  return c.ys[i] + ((c.ys[i + 1] - c.ys[i]) * (x - x0)) / (x1 - x0);
}

const near = 1e-3;

// The x spans (sorted, apart from each other) where curve a drawn and curve b
// drawn differ. Both are straight between their points, so two curves that
// agree at every point of either agree everywhere between; where they differ
// at a point, the spans to its neighbouring points are what changed.
export function changedSpans(a: Polyline, b: Polyline): [number, number][] {
  const xs = [...(a.xs.length >= 2 ? a.xs : []), ...(b.xs.length >= 2 ? b.xs : [])].sort((p, q) => p - q);
  const at: number[] = [];
  for (const x of xs) if (at.length === 0 || x - at[at.length - 1] > near) at.push(x);
  const ia = { i: 0 };
  const ib = { i: 0 };
  const spans: [number, number][] = [];
  for (let k = 0; k < at.length; ++k) {
    const ya = heightAt(a, at[k], ia);
    const yb = heightAt(b, at[k], ib);
    const same = ya === null ? yb === null : yb !== null && Math.abs(ya - yb) <= near;
    if (same) continue;
    const lo = at[Math.max(0, k - 1)];
    const hi = at[Math.min(at.length - 1, k + 1)];
    const last = spans[spans.length - 1];
    if (last !== undefined && lo <= last[1]) last[1] = Math.max(last[1], hi);
    else spans.push([lo, hi]);
  }
  return spans;
}

// The spans of several curves together, each widened by pad and kept within
// [min, max], joined where they meet.
export function joinSpans(spans: readonly [number, number][], pad: number, min: number, max: number): [number, number][] {
  const wide = spans
    .map(([lo, hi]): [number, number] => [Math.max(min, lo - pad), Math.min(max, hi + pad)])
    .filter(([lo, hi]) => hi > lo)
    .sort((p, q) => p[0] - q[0]);
  const out: [number, number][] = [];
  for (const s of wide) {
    const last = out[out.length - 1];
    if (last !== undefined && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]);
    else out.push([s[0], s[1]]);
  }
  return out;
}

// A part of a canvas, in CSS pixels.
export interface Area {
  x: number;
  y: number;
  w: number;
  h: number;
}

// A canvas drawn whole each time but shown by copying only the areas that
// changed. changes, told the prepared surface, says "whole" when the drawing
// changed everywhere (new inputs or theme), else the areas where it did; a new
// size draws it whole whatever it says. The drawing is made on a scratch
// canvas and the shown one gets only those areas of it.
export class ChangedCopy {
  private scratch: HTMLCanvasElement | null = null;
  private shownSize = "";

  draw(canvas: HTMLCanvasElement, changes: (s: Surface) => "whole" | readonly Area[], paint: (s: Surface) => void): void {
    const view = prepareSurface(canvas, false);
    if (view === null) return;
    const w = canvas.width;
    const h = canvas.height;
    const size = `${w}x${h}@${view.ratio}`;
    const areas = changes(view);
    const resized = size !== this.shownSize;
    this.shownSize = size;
    if (areas === "whole" || resized) {
      inDevicePixels(view, (ctx) => ctx.clearRect(0, 0, w, h));
      paint(view);
      return;
    }
    if (areas.length === 0) return;
    const scratch = (this.scratch ??= document.createElement("canvas"));
    if (scratch.width !== w || scratch.height !== h) {
      scratch.width = w;
      scratch.height = h;
    }
    const ctx = scratch.getContext("2d");
    if (ctx === null) return;
    const r = view.ratio;
    // whole device pixels, so that nothing is left half copied
    const boxes: Area[] = [];
    for (const a of areas) {
      const x0 = Math.max(0, Math.floor(a.x * r));
      const y0 = Math.max(0, Math.floor(a.y * r));
      const x1 = Math.min(w, Math.ceil((a.x + a.w) * r));
      const y1 = Math.min(h, Math.ceil((a.y + a.h) * r));
      if (x1 > x0 && y1 > y0) boxes.push({ x: x0, y: y0, w: x1 - x0, h: y1 - y0 });
    }
    if (boxes.length === 0) return;
    // the scratch is drawn only where it is copied from
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.setLineDash([]);
    ctx.beginPath();
    for (const b of boxes) {
      ctx.clearRect(b.x, b.y, b.w, b.h);
      ctx.rect(b.x, b.y, b.w, b.h);
    }
    ctx.clip();
    ctx.setTransform(r, 0, 0, r, 0, 0);
    paint({ ...view, ctx });
    ctx.restore();
    inDevicePixels(view, (shown) => {
      for (const b of boxes) {
        shown.clearRect(b.x, b.y, b.w, b.h);
        shown.drawImage(scratch, b.x, b.y, b.w, b.h, b.x, b.y, b.w, b.h);
      }
    });
  }
}
