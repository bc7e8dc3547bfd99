import { describe, expect, it } from "vitest";
import { levelRowsChanged, type LevelBars } from "./meterCanvas";

const bars = (rmsL: number, rmsR: number, peakL: number, peakR: number): LevelBars => ({ rms: [rmsL, rmsR], peak: [peakL, peakR] });

describe("level bars: the rows a new drawing changes", () => {
  // a 600 px bar: 1 % of the scale is 6 px, 0 % is its foot (y 600)
  it.each([
    ["nothing moved", bars(50, 50, 80, 80), bars(50, 50, 80, 80), null],
    ["the left fill rose from 50 to 51 %", bars(50, 50, 80, 80), bars(51, 50, 80, 80), [293, 301]],
    ["the right fill fell to nothing", bars(50, 50, 80, 80), bars(50, 0, 80, 80), [299, 601]],
    // the marker is 2 px tall under its level; a row either side is kept for
  // antialiasing (90 % lands a hair under row 60)
    ["the left peak moved from 80 to 90 %", bars(50, 50, 80, 80), bars(50, 50, 90, 80), [58, 123]],
    ["both fills and a peak", bars(10, 20, 30, 40), bars(11, 21, 30, 41), [353, 541]],
  ])("%s", (_, a, b, want) => {
    expect(levelRowsChanged(600, a, b)).toEqual(want);
  });
});
