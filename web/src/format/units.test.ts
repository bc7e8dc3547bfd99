import { describe, expect, it } from "vitest";
import { fixed, formatDecibels, formatFrequency, levelText, signed, signedDecibels } from "./units";

describe("units", () => {
  it.each([
    [0, "0.0 dB"],
    [-6.5, "-6.5 dB"],
    [12, "12.0 dB"],
    [-24, "-24.0 dB"],
  ])("formats %d dB", (db, text) => {
    expect(formatDecibels(db)).toBe(text);
  });
  // The plug-in's own text forms of frequencies (processor/Parameters.cpp and
  // its tests): halves round to even below 1 kHz.
  it.each([
    [300, "300 Hz"], [999.4, "999 Hz"], [999.6, "1000 Hz"], [12.5, "12 Hz"], [13.5, "14 Hz"], [10.6, "11 Hz"],
    [1000, "1.00 kHz"], [4160, "4.16 kHz"], [9999.9, "10.00 kHz"], [10000, "10.0 kHz"], [12500, "12.5 kHz"], [19989, "20.0 kHz"],
  ])("formatFrequency(%d) is %s", (hz, text) => {
    expect(formatFrequency(hz)).toBe(text);
  });

  // One minus sign (the hyphen-minus) and no negative zero: a value that
  // rounds to zero reads as zero, signed ones with "+".
  it.each([
    [fixed(-0.04, 1), "0.0"],
    [fixed(-0.004, 2), "0.00"],
    [fixed(-0.4, 0), "0"],
    [fixed(-0.06, 1), "-0.1"],
    [signed(-0.04), "+0.0"],
    [signed(-0.004, 2), "+0.00"],
    [signed(-0.06), "-0.1"],
    [signed(0), "+0.0"],
    [signed(-2), "-2.0"],
    [signedDecibels(-0.03), "+0.0 dB"],
    [formatDecibels(-0.04), "0.0 dB"],
    [levelText(-0.02), "0.0"],
    [levelText(-99), "-inf"],
  ])("%s reads %s", (got, want) => expect(got).toBe(want));
});
