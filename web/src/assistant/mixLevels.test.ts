import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  bandLevels,
  characterOf,
  dropInnerGroups,
  fixed,
  hzText,
  isInnerGroupOf,
  panPosition,
  positionName,
  rounded,
  signedText,
} from "./mixLevels";
import { placed, source } from "./mixTestSources";

describe("texts", () => {
  it.each([
    [31.5, "32 Hz"],
    [999.4, "999 Hz"],
    [1000, "1 kHz"],
    [1250, "1.3 kHz"],
    [2500, "2.5 kHz"],
    [6300, "6.3 kHz"],
    [9960, "10 kHz"],
    [10000, "10 kHz"],
    [12500, "13 kHz"],
    [16000, "16 kHz"],
  ])("hzText(%s) is %s", (hz, text) => expect(hzText(hz)).toBe(text));

  it("never writes a negative zero and rounds like the text it shows", () => {
    expect(fixed(-0.04, 1)).toBe("0.0");
    expect(fixed(-0.4, 0)).toBe("0");
    expect(signedText(0.04, 1)).toBe("0.0");
    expect(signedText(0.06, 1)).toBe("+0.1");
    expect(signedText(-2.25, 1)).toBe("-2.3");
    expect(Object.is(rounded(-0.01, 1), 0)).toBe(true);
    expect(rounded(1.005, 2)).toBe(Number((1.005).toFixed(2)));
  });
});

describe("positions and characters", () => {
  it.each([
    [-0.61, "hard left"],
    [-0.6, "left"],
    [-0.26, "left"],
    [-0.25, "left of centre"],
    [-0.09, "left of centre"],
    [-0.08, "centre"],
    [0.08, "centre"],
    [0.09, "right of centre"],
    [0.25, "right of centre"],
    [0.26, "right"],
    [0.6, "right"],
    [0.61, "hard right"],
  ])("positionName(%s) is %s", (p, name) => expect(positionName(p)).toBe(name));

  it("reads the position from the left and right amplitudes", () => {
    expect(panPosition(placed(100, -20, 0.5))).toBeCloseTo(0.5, 12);
    expect(panPosition(placed(100, -20, -1))).toBeCloseTo(-1, 5);
    expect(panPosition({ l: -140, r: -140 })).toBe(0);
  });

  it.each([
    [10, "short"],
    [9.9, "mixed"],
    [5.1, "mixed"],
    [5, "sustained"],
  ])("transient %s dB is %s", (t, c) => expect(characterOf(t)).toBe(c));
});

describe("band levels", () => {
  it("sums the powers of the thirds inside each band, lower edge included", () => {
    const s = source("x", { 40: -20, 50: -20, 60: -10, 63: -10, 150: -30, 20000: 0 });
    const bands = bandLevels(s);
    expect(bands.sub).toBeCloseTo(-20 + 10 * Math.log10(2), 10);
    expect(bands["kick-bass"]).toBeCloseTo(-10, 10);
    expect(bands.air).toBeCloseTo(-140 + 10 * Math.log10(3), 10);
    expect(Object.keys(bands)).toEqual(["sub", "kick-bass", "low-mid", "mid", "presence", "highs", "air"]);
  });
});

describe("inner groups", () => {
  it.each([
    ["G - Drums", "G - Drums LOW", true],
    ["Drums", "Drums-Kick", true],
    ["Drums", "Drums_Kick", true],
    ["Drums", "Drums:Kick", true],
    ["Drums", "DrumsKick", false],
    ["Drums", "Drums", false],
    // A clashing name's suffix is another instance, not an inner group.
    ["Bass", "Bass 2", false],
    ["Orvelline", "Orvelline 12", false],
    ["Bass", "Bass 2 Sub", true],
    ["Bass", "Bass -2", true],
    // Names are text: nothing in them is a pattern.
    ["Bus (.*)", "Bus (.*) Low", true],
    ["B.ss", "Bass Low", false],
  ])("%s is the outer group of %s: %s", (outer, inner, expected) => expect(isInnerGroupOf(outer, inner)).toBe(expected));

  it("drops outer groups only while their inner group is in the list", () => {
    const names = (xs: { name: string }[]) => dropInnerGroups(xs).map((x) => x.name);
    expect(names([{ name: "G - Drums" }, { name: "G - Drums LOW" }, { name: "Bass" }])).toEqual(["G - Drums LOW", "Bass"]);
    expect(names([{ name: "Bass" }, { name: "Bass 2" }])).toEqual(["Bass", "Bass 2"]);
    expect(names([{ name: "G - Drums" }])).toEqual(["G - Drums"]);
    expect(names([])).toEqual([]);
  });

  it("is idempotent", () => {
    const name = fc
      .array(fc.constantFrom("A", "B", " ", "-", "_", ":", "2"), { minLength: 1, maxLength: 5 })
      .map((cs) => cs.join(""));
    fc.assert(
      fc.property(fc.array(name, { maxLength: 8 }), (names) => {
        const once = dropInnerGroups(names.map((n) => ({ name: n })));
        expect(dropInnerGroups(once)).toEqual(once);
      }),
    );
  });
});
