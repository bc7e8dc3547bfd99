// Figures that change with every frame, each drawn on a canvas of its own:
// the newest value of each (what its canvas draws) and its canvas's way to
// draw again, so a new frame draws again only the figures it changed, with
// no render.
export class Figures<T> {
  private readonly values: T[] = [];
  private readonly redraws = new Map<number, () => void>();

  get(i: number): T | undefined {
    return this.values[i];
  }

  // The newest values; the canvases of those that changed draw again.
  set(values: readonly T[]): void {
    values.forEach((v, i) => {
      if (i < this.values.length && Object.is(this.values[i], v)) return;
      this.values[i] = v;
      this.redraws.get(i)?.();
    });
  }

  // Values shown before any canvas draws (they draw them when they mount).
  start(values: readonly T[]): void {
    if (this.values.length === 0) this.values.push(...values);
  }

  attach(i: number, redraw: () => void): () => void {
    this.redraws.set(i, redraw);
    return () => {
      if (this.redraws.get(i) === redraw) this.redraws.delete(i);
    };
  }
}
