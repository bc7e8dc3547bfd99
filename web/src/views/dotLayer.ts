// Square dots added up additively in a buffer of their own and handed to the
// canvas as one image: thousands of dots cost one image draw, and a redraw
// for the hover alone reuses the image.
export type Rgb = readonly [number, number, number];

export class DotLayer {
  readonly canvas: HTMLCanvasElement = document.createElement("canvas");
  private acc = new Float32Array(0);
  private width = 0;
  private height = 0;
  private key: readonly unknown[] = [];

  // True when the layer already holds the dots of these inputs.
  holds(key: readonly unknown[]): boolean {
    return key.length === this.key.length && key.every((k, i) => Object.is(k, this.key[i]));
  }

  begin(width: number, height: number, key: readonly unknown[]): void {
    const w = Math.max(1, Math.round(width));
    const h = Math.max(1, Math.round(height));
    if (w !== this.width || h !== this.height) {
      this.width = w;
      this.height = h;
      this.acc = new Float32Array(3 * w * h);
      this.canvas.width = w;
      this.canvas.height = h;
    } else this.acc.fill(0);
    this.key = key;
  }

  // A square of the given size centred at (x, y), each pixel taking its
  // covered share of the colour times alpha.
  add(x: number, y: number, size: number, alpha: number, [r, g, b]: Rgb): void {
    const x0 = x - size / 2;
    const x1 = x + size / 2;
    const y0 = y - size / 2;
    const y1 = y + size / 2;
    const w = this.width;
    const acc = this.acc;
    for (let py = Math.max(0, Math.floor(y0)); py < Math.min(this.height, Math.ceil(y1)); ++py) {
      const cy = (Math.min(y1, py + 1) - Math.max(y0, py)) * alpha;
      for (let px = Math.max(0, Math.floor(x0)); px < Math.min(w, Math.ceil(x1)); ++px) {
        const c = cy * (Math.min(x1, px + 1) - Math.max(x0, px));
        const i = 3 * (py * w + px);
        acc[i] += r * c;
        acc[i + 1] += g * c;
        acc[i + 2] += b * c;
      }
    }
  }

  finish(): void {
    const ctx = this.canvas.getContext("2d");
    if (ctx === null) return;
    const image = ctx.createImageData(this.width, this.height);
    const out = image.data;
    const acc = this.acc;
    for (let p = 0, i = 0; p < out.length; p += 4, i += 3) {
      out[p] = acc[i];
      out[p + 1] = acc[i + 1];
      out[p + 2] = acc[i + 2];
      out[p + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
  }
}
