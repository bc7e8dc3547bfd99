import { describe, expect, it } from "vitest";
import { findSpace, fitPart } from "./mixSpace";
import { loadFixture, source, span } from "./mixTestSources";

describe("space", () => {
  it("finds the free and crowded ranges per position", () => {
    const parts = ["A", "B", "C"].map((n) => source(n, span(800, 1250, -20)));
    parts.push(source("Master", span(20, 20000, -10), { bus: true }));
    expect(findSpace(parts)).toEqual({
      free: [
        { position: "left", from: "63 Hz", to: "13 kHz" },
        { position: "centre", from: "63 Hz", to: "630 Hz" },
        { position: "centre", from: "1.6 kHz", to: "13 kHz" },
        { position: "right", from: "63 Hz", to: "13 kHz" },
      ],
      crowded: [{ position: "centre", from: "800 Hz", to: "1.3 kHz" }],
    });
  });

  it.each([
    ["18 dB under its own peak", { 1000: -38, 100: -20 }, 3],
    ["18.1 dB under its own peak", { 1000: -38.1, 100: -20 }, 2],
  ])("a part %s counts at a centre: %s there", (_, levels, count) => {
    const parts = [source("A", { 1000: -20 }), source("B", { 1000: -20 }), source("C", levels)];
    const crowded = findSpace(parts).crowded.some((r) => r.position === "centre" && r.from === "1 kHz");
    expect(crowded).toBe(count >= 3);
  });

  it("counts a part only within 18 dB of the loudest part at the centre, and by its position", () => {
    const parts = [source("A", { 1000: 0 }), source("B", { 1000: -17.9 }), source("C", { 1000: -18.1 })];
    expect(findSpace(parts).crowded).toEqual([]);
    const placed = [source("A", { 1000: [-20, -0.21] }), source("B", { 1000: [-20, 0.19] }), source("C", { 1000: [-20, 0.2] })];
    const free = findSpace(placed).free.filter((r) => r.from === "1 kHz" || r.to === "800 Hz");
    expect(free.map((r) => r.position)).toEqual(["left", "centre", "right"]);
    expect(findSpace([])).toEqual({
      free: ["left", "centre", "right"].map((position) => ({ position, from: "63 Hz", to: "13 kHz" })),
      crowded: [],
    });
  });
});

describe("fitting a part", () => {
  it("finds room where a free range starts at the part's strongest centre", () => {
    const f = loadFixture("mend_fit");
    const flute = f.sources.find((s) => s.name === "Flute")!;
    expect(fitPart(flute, f.sources)).toEqual({ part: "Flute", strongest: ["1.3 kHz"], suggestion: ["1.3 kHz: room centre and right"] });
  });

  it("names crowded positions, with or without room elsewhere", () => {
    const others = ["A", "B", "C"].map((n) => source(n, span(800, 1250, -20)));
    const part = source("Vox", { 1000: -20, 4000: -24, 100: -40 });
    expect(fitPart(part, [...others, part])).toEqual({
      part: "Vox",
      strongest: ["1 kHz", "4 kHz"],
      suggestion: ["1 kHz: room left and right; centre is crowded", "4 kHz: room left and centre and right"],
    });
    const everywhere = ["L1", "L2", "L3", "C1", "C2", "C3", "R1", "R2", "R3"].map((n) =>
      source(n, { 1000: [-20, n.startsWith("L") ? -0.8 : n.startsWith("R") ? 0.8 : 0] }),
    );
    expect(fitPart(part, everywhere).suggestion[0]).toBe(
      "1 kHz: no free position; cut 2-3 dB here on this part or on the one that matters less (left, centre, right crowded)",
    );
    expect(fitPart(source("Silent", {}), everywhere)).toEqual({ part: "Silent", strongest: [], suggestion: [] });
  });
});
