import { describe, expect, it } from "vitest";
import { menuIndex, rovingIndex, shownOption } from "./keys";
import { arcPath, dragNorm, keyNorm, knobGeometry, knobPoint, wheelNorm } from "./knobMath";
import { insideShift, upShift } from "./PanelInfo";
import { pageTooltipsWanted, tooltipPlace } from "./tooltips";

describe("knob drag", () => {
  it.each([
    [0.2, 100, -120, false, 1], // 220 px up from 0.2 reaches 1 (clamped)
    [0.2, 100, 0, false, 0.2 + 100 / 220],
    [0.2, 100, 320, false, 0],
    [0.2, 300, 80, true, 0.2 + 220 / 1200],
    [0.5, 0, 0, true, 0.5],
  ])("from %f at y %f to y %f (shift %s) gives %f", (start, y0, y, shift, want) => {
    expect(dragNorm(start, y0, y, shift)).toBeCloseTo(want, 10);
  });
});

describe("knob keys and wheel", () => {
  it.each([
    ["ArrowUp", 0.5, false, undefined, 0.51],
    ["ArrowRight", 0.5, true, undefined, 0.501],
    ["ArrowDown", 0.5, false, undefined, 0.49],
    ["ArrowLeft", 0.5, true, undefined, 0.499],
    ["PageUp", 0.95, false, undefined, 1],
    ["PageDown", 0.3, false, undefined, 0.2],
    ["Home", 0.7, false, undefined, 0],
    ["End", 0.1, false, undefined, 1],
    ["Backspace", 0.1, false, 0.5, 0.5],
    ["Delete", 0.1, false, 0.25, 0.25],
    ["Backspace", 0.1, false, undefined, null],
    ["Enter", 0.1, false, 0.5, null],
    ["a", 0.1, false, undefined, null],
  ])("%s at %f (shift %s, default %s) gives %s", (key, norm, shift, dflt, want) => {
    const got = keyNorm(key, norm, shift, dflt);
    if (want === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(want, 10);
  });

  it.each([
    [0.5, -100, false, 0.51],
    [0.5, 100, false, 0.49],
    [0.5, -3, true, 0.502],
    [1, -100, false, 1],
    [0, 100, true, 0],
  ])("wheel at %f with delta %f (shift %s) gives %f", (norm, delta, shift, want) => {
    expect(wheelNorm(norm, delta, shift)).toBeCloseTo(want, 10);
  });
});

describe("knob drawing", () => {
  it.each([
    [0, false, null],
    [0.5, true, null],
    [0.50001, true, null], // 0.0027 degrees: left out
    [1, false, 1],
    [0.6, false, 0], // -135 to 27: 162 degrees
    [0.7, false, 1], // -135 to 54: 189 degrees
    [0, true, 0], // -135 to 0
    [1, true, 0],
  ])("norm %f (bipolar %s): large-arc flag %s", (norm, bipolar, flag) => {
    const g = knobGeometry(46, norm, bipolar);
    if (flag === null) expect(g.value).toBeNull();
    else expect(g.value?.split(" ")[7]).toBe(String(flag));
  });

  it("starts and ends the arcs where the angles say", () => {
    // size 46: c 23, r 18; -135 degrees is lower left, +135 lower right
    const [x0, y0] = knobPoint(23, -135, 18);
    expect(x0).toBeCloseTo(23 - 18 * Math.SQRT1_2, 9);
    expect(y0).toBeCloseTo(23 + 18 * Math.SQRT1_2, 9);
    expect(arcPath(23, 18, -135, 135)).toBe("M 10.272 35.728 A 18 18 0 1 1 35.728 35.728");
    // a bipolar value below the centre is drawn from the value up to 0
    expect(knobGeometry(46, 0.25, true).value).toBe(arcPath(23, 18, -67.5, 0));
    const g = knobGeometry(46, 0.5, false);
    expect(g.pointer[0][0]).toBeCloseTo(23, 9);
    expect(g.pointer[0][1]).toBeCloseTo(23 - 2, 9);
    expect(g.pointer[1][1]).toBeCloseTo(23 - 11, 9);
  });
});

describe("keyboard positions", () => {
  it.each([
    ["ArrowRight", 3, 4, false, 0],
    ["ArrowLeft", 0, 4, false, 3],
    ["ArrowDown", 1, 4, true, 2],
    ["ArrowUp", 0, 4, true, 3],
    ["ArrowDown", 1, 4, false, null],
    ["Home", 2, 4, true, 0],
    ["End", 0, 4, true, 3],
    ["Enter", 0, 4, true, null],
  ])("roving %s from %d of %d (vertical %s) gives %s", (key, i, n, vertical, want) => {
    expect(rovingIndex(key, i, n, vertical)).toBe(want);
  });

  it.each([
    ["ArrowDown", 3, 4, 3],
    ["ArrowUp", 0, 4, 0],
    ["ArrowDown", 0, 4, 1],
    ["Home", 2, 4, 0],
    ["End", 0, 4, 3],
    ["Tab", 0, 4, null],
  ])("menu %s from %d of %d gives %s", (key, i, n, want) => {
    expect(menuIndex(key, i, n)).toBe(want);
  });
});

describe("drop-down shown option", () => {
  const options = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta" },
  ];
  it.each([
    ["b", "Beta", 1],
    ["a", "Alpha", 0],
    ["zzz", "Alpha", 0],
    ["", "Alpha", 0],
  ])("value %s shows %s and highlights %d", (value, label, index) => {
    const got = shownOption(options, value);
    expect(got.option?.label).toBe(label);
    expect(got.index).toBe(index);
  });

  it("shows nothing for no options", () => {
    expect(shownOption([], "a")).toEqual({ option: undefined, index: 0 });
  });
});

describe("a help box inside the window", () => {
  it.each([
    ["inside", 100, 460, 900, 0],
    ["past the right edge", 600, 960, 900, -68],
    ["past the left edge", -20, 340, 900, 28],
    ["wider than the window", 0, 1000, 900, 8],
  ])("%s", (_, left, right, width, shift) => expect(insideShift(left, right, width)).toBe(shift));

  // top, bottom, the "?"'s top, window height: the shift up
  it.each([
    ["fits below", 120, 340, 100, 700, 0],
    ["past the bottom: above its \"?\"", 560, 780, 540, 700, -244],
    ["no room above either: at the window's top", 300, 1000, 280, 700, -292],
  ])("%s", (_, top, bottom, anchor, height, shift) => expect(upShift(top, bottom, anchor, height)).toBe(shift));
});

describe("the page's tooltips", () => {
  const webKitGtk = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  const chromium = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36";
  const firefox = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
  it.each([
    [webKitGtk, false, true],
    [chromium, false, false],
    [firefox, false, false],
    [chromium, true, true],
  ])("%s (asked %s): %s", (ua, asked, wanted) => expect(pageTooltipsWanted(ua, asked)).toBe(wanted));

  it.each([
    ["below its element", { left: 100, top: 50, bottom: 70 }, { left: 100, top: 76 }],
    ["kept off the right edge", { left: 850, top: 50, bottom: 70 }, { left: 674, top: 76 }],
    ["above when there is no room below", { left: 100, top: 660, bottom: 690 }, { left: 100, top: 614 }],
  ])("%s", (_, anchor, at) => expect(tooltipPlace(anchor, { width: 220, height: 40 }, { width: 900, height: 700 })).toEqual(at));
});
