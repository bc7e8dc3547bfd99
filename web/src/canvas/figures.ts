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

// The figures' texts for assistive tech follow at most this often.
export const spokenMs = 500;

// Runs its work at most every everyMs: a request while one waits joins it, so
// the newest state always lands. now() runs at once (and counts as a run);
// the first request waits as if a run had just been made, unless idle.
export class LowRate {
  private last: number;
  private timer = 0;

  constructor(
    private readonly work: () => void,
    idle = false,
    private readonly everyMs = spokenMs,
  ) {
    this.last = idle ? -Infinity : performance.now();
  }

  request(): void {
    if (this.timer !== 0) return;
    this.timer = window.setTimeout(() => this.now(), Math.max(0, this.last + this.everyMs - performance.now()));
  }

  now(): void {
    this.cancel();
    this.last = performance.now();
    this.work();
  }

  cancel(): void {
    window.clearTimeout(this.timer);
    this.timer = 0;
  }
}
