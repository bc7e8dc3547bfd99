import { describe, expect, it } from "vitest";
import {
  camelotCode,
  confidence,
  confidenceText,
  keyFromCamelot,
  keyName,
  mixesWith,
  relativeKey,
  resultValid,
  scaleLine,
  shownChroma,
  wheelLabel,
} from "./keys";
import type { KeyResult } from "../backend/records";

// Typed from a published Camelot chart (codes, relatives, neighbours) and the
// standard key signatures (scale spellings; the theoretical minors Db and Ab
// can only be spelled with the twelve note names the page has).
const chart: [number, string, string, string, string[], string][] = [
  [0, "C major", "8B", "A minor", ["7B", "9B", "8A"], "C · D · E · F · G · A · B"],
  [1, "Db major", "3B", "Bb minor", ["2B", "4B", "3A"], "Db · Eb · F · Gb · Ab · Bb · C"],
  [2, "D major", "10B", "B minor", ["9B", "11B", "10A"], "D · E · F# · G · A · B · C#"],
  [3, "Eb major", "5B", "C minor", ["4B", "6B", "5A"], "Eb · F · G · Ab · Bb · C · D"],
  [4, "E major", "12B", "Db minor", ["11B", "1B", "12A"], "E · F# · G# · A · B · C# · D#"],
  [5, "F major", "7B", "D minor", ["6B", "8B", "7A"], "F · G · A · Bb · C · D · E"],
  [6, "F# major", "2B", "Eb minor", ["1B", "3B", "2A"], "F# · G# · A# · B · C# · D# · F"],
  [7, "G major", "9B", "E minor", ["8B", "10B", "9A"], "G · A · B · C · D · E · F#"],
  [8, "Ab major", "4B", "F minor", ["3B", "5B", "4A"], "Ab · Bb · C · Db · Eb · F · G"],
  [9, "A major", "11B", "F# minor", ["10B", "12B", "11A"], "A · B · C# · D · E · F# · G#"],
  [10, "Bb major", "6B", "G minor", ["5B", "7B", "6A"], "Bb · C · D · Eb · F · G · A"],
  [11, "B major", "1B", "Ab minor", ["12B", "2B", "1A"], "B · C# · D# · E · F# · G# · A#"],
  [12, "C minor", "5A", "Eb major", ["4A", "6A", "5B"], "C · D · Eb · F · G · Ab · Bb"],
  [13, "Db minor", "12A", "E major", ["11A", "1A", "12B"], "Db · Eb · E · Gb · Ab · A · B"],
  [14, "D minor", "7A", "F major", ["6A", "8A", "7B"], "D · E · F · G · A · Bb · C"],
  [15, "Eb minor", "2A", "F# major", ["1A", "3A", "2B"], "Eb · F · Gb · Ab · Bb · B · Db"],
  [16, "E minor", "9A", "G major", ["8A", "10A", "9B"], "E · F# · G · A · B · C · D"],
  [17, "F minor", "4A", "Ab major", ["3A", "5A", "4B"], "F · G · Ab · Bb · C · Db · Eb"],
  [18, "F# minor", "11A", "A major", ["10A", "12A", "11B"], "F# · G# · A · B · C# · D · E"],
  [19, "G minor", "6A", "Bb major", ["5A", "7A", "6B"], "G · A · Bb · C · D · Eb · F"],
  [20, "Ab minor", "1A", "B major", ["12A", "2A", "1B"], "Ab · Bb · B · Db · Eb · E · Gb"],
  [21, "A minor", "8A", "C major", ["7A", "9A", "8B"], "A · B · C · D · E · F · G"],
  [22, "Bb minor", "3A", "Db major", ["2A", "4A", "3B"], "Bb · C · Db · Eb · F · Gb · Ab"],
  [23, "B minor", "10A", "D major", ["9A", "11A", "10B"], "B · C# · D · E · F# · G · A"],
];

describe("keys", () => {
  it.each(chart)("key %i is %s (%s)", (index, name, code, relative, mixes, scale) => {
    expect(keyName(index)).toBe(name);
    expect(camelotCode(index)).toBe(code);
    expect(keyFromCamelot(code)).toBe(index);
    expect(keyName(relativeKey(index))).toBe(relative);
    expect(mixesWith(index).map(camelotCode)).toEqual(mixes);
    expect(scaleLine(index)).toBe(`${name}: ${scale}`);
  });

  it("names the wheel with the key and its mixes", () => {
    expect(wheelLabel(21)).toBe("Camelot wheel: 8A, mixes with 7A, 9A, 8B");
    expect(wheelLabel(null)).toBe("Camelot wheel");
    expect(keyFromCamelot("13A")).toBe(-1);
  });

  const result = (over: Partial<KeyResult>): KeyResult => ({
    capturing: false, progress: 1, valid: true, index: 21, runnerUp: 0, correlation: 0.8, margin: 0.2, chroma: [], ...over,
  });

  it.each([
    [0.2, "confident", "Clear"],
    [0.12, "likely", "Likely"],
    [0.0501, "likely", "Likely"],
    [0.05, "uncertain", "Close call: could be C major"],
  ] as const)("margin %f reads %s", (margin, level, text) => {
    expect(confidence(margin)).toBe(level);
    expect(confidenceText(result({ margin }))).toBe(text);
  });

  it.each([
    [{}, true],
    [{ valid: false }, false],
    [{ capturing: true }, false],
    [{ index: 24 }, false],
    [{ index: -1 }, false],
    [{ index: 2.5 }, false],
    [{ runnerUp: Number.NaN }, false],
    [{ runnerUp: 30 }, false],
  ] as [Partial<KeyResult>, boolean][])("a result %j is valid: %s", (over, valid) => {
    expect(resultValid(result(over))).toBe(valid);
  });

  it("shows the result's chroma only when it has twelve values", () => {
    const live = [1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0];
    const own = Array.from({ length: 12 }, (_, i) => i / 10);
    expect(shownChroma(result({ chroma: own }), live)).toEqual({ values: own, max: 1.1 });
    expect(shownChroma(result({ chroma: own.slice(0, 11) }), live).values).toEqual(live);
    expect(shownChroma(result({ chroma: own, capturing: true }), live).values).toEqual(live);
    expect(shownChroma(result({}), []).max).toBe(1e-6);
  });
});
