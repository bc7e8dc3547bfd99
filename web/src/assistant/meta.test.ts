import { describe, expect, it } from "vitest";
import { formatDuration, formatTokens, metaLine } from "./meta";

describe("the timing line", () => {
  it.each([
    [0, "0 ms"],
    [999, "999 ms"],
    [999.4, "999 ms"],
    [999.6, "1.0s"],
    [1000, "1.0s"],
    [28449, "28.4s"],
    [59940, "59.9s"],
    [59950, "1m 00s"],
    [60000, "1m 00s"],
    [61500, "1m 02s"],
    [119600, "2m 00s"],
    [3725000, "62m 05s"],
  ])("%f ms reads %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [41249, "41.2k"],
    [820, "820"],
  ])("%i tokens read %s", (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    [{ input: 41200, output: 820 }, "Claude Opus 5.5 · 28.4s · 41.2k in / 820 out"],
    [{ input: 0, output: 0 }, "Claude Opus 5.5 · 28.4s"],
    [{ input: 0, output: 3 }, "Claude Opus 5.5 · 28.4s · 0 in / 3 out"],
  ])("with usage %o the line reads %s", (usage, line) => expect(metaLine("Claude Opus 5.5", 28400, usage)).toBe(line));
});
