import { describe, expect, it } from "vitest";
import { guideLabelSpot, type LabelBox } from "./space";

describe("guide labels", () => {
  const placed: LabelBox[] = [{ x: 100, y: 52, w: 40 }];
  it.each<[string, number, number, number, LabelBox | null]>([
    ["a free top", 200, 40, 120, { x: 200, y: 52, w: 30 }],
    ["under a label at its top", 110, 40, 120, { x: 110, y: 64, w: 30 }],
    ["beside one, clear of it", 137, 40, 120, { x: 137, y: 52, w: 30 }],
    ["in a box too short for a second line", 110, 40, 60, null],
  ])("%s", (_, x, top, bottom, spot) => expect(guideLabelSpot(30, x, top, bottom, placed)).toEqual(spot));
});
