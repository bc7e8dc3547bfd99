// Square dots added up additively in a buffer of their own and handed to the
// canvas as one image: thousands of dots cost one image draw, and a redraw
// for the hover alone reuses the image.
import { sameInputs } from "./plot";

export type Rgb = readonly [number, number, number];

export class DotLayer {
  readonly canvas: HTMLCanvasElement = document.createElement("canvas");
  private image: ImageData | null = null;
  private words = new Uint32Array(0);
  private width = 0;
  private height = 0;
  private key: readonly unknown[] = [];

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
    }
    // black and opaque: drawn with "lighter" it adds nothing
    this.words.fill(0xff000000);
    this.key = key;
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

  finish(): void {
    if (this.image !== null) this.canvas.getContext("2d")?.putImageData(this.image, 0, 0);
  }
}
