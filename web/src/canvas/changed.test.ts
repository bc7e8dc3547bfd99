import { describe, expect, it } from "vitest";
import { changedSpans, joinSpans, type Polyline } from "./changed";

const line = (...points: [number, number][]): Polyline => ({ xs: points.map((p) => p[0]), ys: points.map((p) => p[1]) });

describe("where two drawings of a curve differ", () => {
  it.each<[string, Polyline, Polyline, [number, number][]]>([
    ["the same points", line([0, 5], [10, 7], [20, 3]), line([0, 5], [10, 7], [20, 3]), []],
    // a flat curve that grew at its left end: only between the two starts
    ["a flat curve grown to the left", line([50, 9], [60, 9], [100, 9]), line([40, 9], [52, 9], [64, 9], [100, 9]), [[40, 50]]],
    // the same straight line through other points draws the same picture
    ["a line through other points", line([0, 0], [100, 100]), line([0, 0], [30, 30], [100, 100]), []],
    ["one point moved", line([0, 0], [10, 0], [20, 0], [30, 0]), line([0, 0], [10, 0], [20, 4], [30, 0]), [[10, 30]]],
    ["two points far apart moved", line([0, 0], [10, 0], [20, 0], [30, 0], [40, 0]), line([0, 1], [10, 0], [20, 0], [30, 0], [40, 2]), [[0, 10], [30, 40]]],
    ["a curve shifted everywhere", line([0, 1], [10, 5], [20, 2]), line([0, 5], [10, 2], [20, 8]), [[0, 20]]],
    ["from nothing", line(), line([10, 1], [20, 1]), [[10, 20]]],
    ["to nothing", line([10, 1], [20, 1]), line([15, 3]), [[10, 20]]],
    ["one point draws nothing either way", line([5, 1]), line([6, 2]), []],
  ])("%s", (_, a, b, want) => {
    expect(changedSpans(a, b)).toEqual(want);
  });
});

describe("spans widened and joined", () => {
  it.each<[string, [number, number][], number, [number, number][]]>([
    ["apart", [[10, 20], [40, 50]], 2, [[8, 22], [38, 52]]],
    ["meeting once widened", [[10, 20], [24, 30]], 2, [[8, 32]]],
    ["out of order and overlapping", [[40, 50], [10, 45]], 0, [[10, 50]]],
    ["kept within the box", [[-5, 3], [95, 120]], 4, [[0, 7], [91, 100]]],
    ["none", [], 3, []],
  ])("%s", (_, spans, pad, want) => {
    expect(joinSpans(spans, pad, 0, 100)).toEqual(want);
  });
});
