// Square dots added up additively in a buffer of their own and handed to the
// canvas as one image: thousands of dots cost one image draw, of the part of
// the layer they touched only (adding the black rest would change nothing).
import { sameInputs } from "./plot";

export type Rgb = readonly [number, number, number];

export class DotLayer {
  readonly canvas: HTMLCanvasElement = document.createElement("canvas");
  private image: ImageData | null = null;
  private words = new Uint32Array(0);
  private width = 0;
  private height = 0;
  private key: readonly unknown[] = [];
  // the device pixels the dots of the last drawing touched (x0 <= x < x1,
  // y0 <= y < y1); everything outside them is black
  private x0 = 0;
  private y0 = 0;
  private x1 = 0;
  private y1 = 0;

  // True when the layer already holds the dots of these inputs.
  holds(key: readonly unknown[]): boolean {
    return sameInputs(key, this.key);
  }

  begin(width: number, height: number, key: readonly unknown[]): void {
    const w = Math.max(1, Math.round(width));
    const h = Math.max(1, Math.round(height));
    const ctx = this.canvas.getContext("2d");
    if (ctx === null) return;
    if (this.image === null || w !== this.width || h !== this.height) {
      this.width = w;
      this.height = h;
      this.canvas.width = w;
      this.canvas.height = h;
      this.image = ctx.createImageData(w, h);
      this.words = new Uint32Array(this.image.data.buffer);
      this.words.fill(0xff000000);
    } else if (this.y1 > this.y0) {
      // black and opaque: drawn with "lighter" it adds nothing; only the
      // rows the last dots touched are not black
      this.words.fill(0xff000000, this.y0 * w, this.y1 * w);
    }
    this.x0 = w;
    this.y0 = h;
    this.x1 = 0;
    this.y1 = 0;
    this.key = key;
  }

  // The part of the layer the dots touched, in its device pixels; empty
  // (w or h 0) when there are none. Only this part needs drawing.
  // A black pixel is kept round it, so that a drawing at a fractional offset
  // blends its edges with black as the whole layer's would.
  touched(): { x: number; y: number; w: number; h: number } {
    if (this.x1 <= this.x0 || this.y1 <= this.y0) return { x: 0, y: 0, w: 0, h: 0 };
    const x = Math.max(0, this.x0 - 1);
    const y = Math.max(0, this.y0 - 1);
    return { x, y, w: Math.min(this.width, this.x1 + 1) - x, h: Math.min(this.height, this.y1 + 1) - y };
  }

  // A square of the given size centred at (x, y), each pixel taking its
  // covered share of the colour times alpha (clamped at full).
  add(x: number, y: number, size: number, alpha: number, [r, g, b]: Rgb): void {
    if (this.image === null) return;
    const out = this.image.data;
    const half = size / 2;
    const x0 = x - half;
    const x1 = x + half;
    const y0 = y - half;
    const y1 = y + half;
    const w = this.width;
    const rowStart = Math.max(0, Math.floor(y0));
    const rowEnd = Math.min(this.height, Math.ceil(y1));
    const columnStart = Math.max(0, Math.floor(x0));
    const columnEnd = Math.min(w, Math.ceil(x1));
    if (rowEnd <= rowStart || columnEnd <= columnStart) return;
    if (columnStart < this.x0) this.x0 = columnStart;
    if (columnEnd > this.x1) this.x1 = columnEnd;
    if (rowStart < this.y0) this.y0 = rowStart;
    if (rowEnd > this.y1) this.y1 = rowEnd;
    for (let py = rowStart; py < rowEnd; ++py) {
      const cy = ((py + 1 < y1 ? py + 1 : y1) - (py > y0 ? py : y0)) * alpha;
      let i = 4 * (py * w + columnStart);
      for (let px = columnStart; px < columnEnd; ++px, i += 4) {
        const c = cy * ((px + 1 < x1 ? px + 1 : x1) - (px > x0 ? px : x0));
        out[i] += r * c;
        out[i + 1] += g * c;
        out[i + 2] += b * c;
      }
    }
  }

  // Hands the touched part to the layer's canvas (the rest of the canvas may
  // hold older dots: draw only touched()).
  finish(): void {
    const t = this.touched();
    if (this.image !== null && t.w > 0 && t.h > 0) this.canvas.getContext("2d")?.putImageData(this.image, 0, 0, t.x, t.y, t.w, t.h);
  }
}
