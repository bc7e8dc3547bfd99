import { describe, expect, it } from "vitest";
import {
  cachedClashGrid,
  cellColumn,
  cellIndex,
  cellLabel,
  cellRow,
  clashGrid,
  clashRows,
  clashSources,
  findFights,
  freeRuns,
  gridFraction,
  gridFrequency,
  nameList,
  type ClashSource,
} from "./clash";
import { sampleSpectrum } from "../backend/feeds";
import type { SpectrumEvent } from "../backend/records";

const bandCount = 121;
const centre = (i: number) => 20 * Math.pow(2, (i + 0.5) / 12);
const bandAt = (hz: number) => Math.round(12 * Math.log2(hz / 20) - 0.5);

// A band source with energy in some bands: [hz, dB left, dB right].
function bandSource(name: string, spots: [number, number, number][]): ClashSource {
  const L = new Float32Array(bandCount).fill(-200);
  const R = new Float32Array(bandCount).fill(-200);
  for (const [hz, l, r] of spots) {
    L[bandAt(hz)] = l;
    R[bandAt(hz)] = r;
  }
  return { L, R, name, bands: true };
}

describe("grid rows and columns", () => {
  it("has 19 rows whose bounds follow gridFrequency", () => {
    expect(clashRows).toBe(19);
    for (let r = 0; r < clashRows; ++r) {
      expect(cellRow(gridFrequency(r / 19) * 1.001)).toBe(r);
      expect(cellRow(gridFrequency((r + 1) / 19) * 0.999)).toBe(r);
    }
    expect(gridFraction(10)).toBe(0);
    expect(gridFraction(30000)).toBe(1);
    expect(cellRow(20000)).toBe(18);
  });
  it.each([
    [3, 3, "84–120 Hz centre"],
    [4, 3, "120–170 Hz centre"],
    [10, 1, "920–1.3k Hz left"],
    [17, 6, "10k–14k Hz hard right"],
    [0, 0, "30–42 Hz hard left"],
    [18, 5, "14k–20k Hz right"],
  ])("row %i column %i is %s", (row, column, label) => expect(cellLabel(row, column)).toBe(label));
  it.each([
    [-1, 0],
    [-0.72, 0],
    [-0.7, 1],
    [0, 3],
    [0.14, 3],
    [0.15, 4],
    [1, 6],
  ])("balance %f is column %i", (b, column) => expect(cellColumn(b)).toBe(column));
});

describe("names", () => {
  it.each([
    [[], ""],
    [["Kick"], "Kick"],
    [["Kick", "Bass"], "Kick and Bass"],
    [["Kick", "Bass", "Vox"], "Kick, Bass and 1 more"],
    [["Kick", "Bass", "Vox", "Pad"], "Kick, Bass and 2 more"],
  ])("%j", (names, text) => expect(nameList(names)).toBe(text));
});

describe("clash grid", () => {
  const row100 = cellRow(100);
  it("counts two sources within 24 dB of their loudest cells as a fight", () => {
    const a = bandSource("Kick", [[100, -10, -10], [1000, -33.9, -33.9]]);
    const b = bandSource("Bass", [[100, -20, -20], [1000, -44.1, -44.1]]);
    const grid = clashGrid([a, b], 48000, 8192);
    expect(grid.active).toBe(2);
    expect(grid.counts[cellIndex(row100, 3)]).toBe(2);
    expect(grid.names[cellIndex(row100, 3)]).toEqual(["Kick", "Bass"]);
    // 23.9 dB below Kick's loudest counts, 24.1 below Bass's does not
    expect(grid.names[cellIndex(cellRow(1000), 3)]).toEqual(["Kick"]);
    expect(findFights(grid).map((f) => f.label)).toEqual(["84–120 Hz centre (Kick and Bass)"]);
  });
  it("places a source by its balance", () => {
    const left = bandSource("L", [[500, -10, -200]]);
    const right = bandSource("R", [[500, -200, -10]]);
    const grid = clashGrid([left, right], 48000, 8192);
    expect(grid.counts[cellIndex(cellRow(500), 0)]).toBe(1);
    expect(grid.counts[cellIndex(cellRow(500), 6)]).toBe(1);
    expect(findFights(grid)).toEqual([]);
  });
  it("ignores a source whose loudest cell lies below 1e-9, and then names no free runs", () => {
    // 10^(-91/10) * 2 = 1.6e-9 in one cell is active; -94 dB (8e-10) is not
    expect(clashGrid([bandSource("a", [[300, -91, -91]])], 48000, 8192).active).toBe(1);
    const quiet = clashGrid([bandSource("a", [[300, -94, -94]])], 48000, 8192);
    expect(quiet.active).toBe(0);
    expect(quiet.counts.every((c) => c === 0)).toBe(true);
    expect(freeRuns(quiet)).toEqual([]);
  });
  it("sorts fights by count, then by row", () => {
    const spots: [number, number, number][] = [[1000, -10, -10], [200, -10, -10], [3000, -10, -10]];
    const grid = clashGrid(
      [bandSource("a", spots), bandSource("b", spots), bandSource("c", spots.slice(0, 1)), bandSource("d", spots.slice(0, 1))],
      48000,
      8192,
    );
    const fights = findFights(grid);
    expect(fights.map((f) => [f.row, f.count])).toEqual([
      [cellRow(1000), 4],
      [cellRow(200), 2],
      [cellRow(3000), 2],
    ]);
    expect(fights[0].label).toBe(`${cellLabel(cellRow(1000), 3)} (a, b and 2 more)`);
  });
  it("reads FFT bins from bin 1 on the block's grid, below 30 Hz skipped and above 20 kHz stopped", () => {
    const L = new Float32Array(4097).fill(-200);
    L[0] = 0;
    L[3] = 0; // 17.6 Hz
    L[171] = -10; // 1002 Hz
    L[3500] = 0; // 20.5 kHz
    const grid = clashGrid([{ L, R: L, name: "this", bands: false }], 48000, 8192);
    expect([...grid.counts].reduce((a, b) => a + b, 0)).toBe(1);
    expect(grid.counts[cellIndex(cellRow(1002), 3)]).toBe(1);
    // no usable bin width: nothing from the bins
    expect(clashGrid([{ L, R: L, name: "this", bands: false }], 0, 8192).active).toBe(0);
  });
  it("finds free runs between the rows of 100 Hz and 12 kHz, longest first", () => {
    const grid = clashGrid(
      [bandSource("a", [[100, -10, -10], [1000, -10, -10], [5000, -10, -10]])],
      48000,
      8192,
    );
    const runs = freeRuns(grid);
    // every column but centre is empty over rows 3..17 (84 Hz to 14 kHz)
    expect(runs.slice(0, 6).map((r) => r.label)).toEqual(
      ["hard left", "left", "left of centre", "right of centre", "right", "hard right"].map((p) => `84–14k ${p}`),
    );
    const centreRuns = runs.filter((r) => r.column === 3).map((r) => [r.fromRow, r.toRow]);
    expect(centreRuns).toEqual([
      [cellRow(100) + 1, cellRow(1000) - 1],
      [cellRow(1000) + 1, cellRow(5000) - 1],
      [cellRow(5000) + 1, 17],
    ]);
    expect(row100).toBe(3);
  });
});

describe("sources of a frame", () => {
  const frame = (): SpectrumEvent => {
    const f = sampleSpectrum(0);
    f.snapshotTraces = f.snapshotTraces.map((t) => ({ ...t }));
    return f;
  };
  const names = (f: SpectrumEvent, options: Parameters<typeof clashSources>[1]) => clashSources(f, options).map((s) => s.name);
  it.each([
    ["everything", { includeRef: true, hiddenPeers: [] }, ["this", "ref", "Kick", "Vocal", "◎ Ref mix A", "◎ Ref mix B"]],
    ["no ref, Kick hidden", { includeRef: false, hiddenPeers: ["Kick"] }, ["this", "Vocal", "◎ Ref mix A", "◎ Ref mix B"]],
    // the reference is an overlaid snapshot: it enters once, as the overlay
    ["ref is an overlay", { includeRef: true, hiddenPeers: [], refSnapshot: "Ref mix A" }, ["this", "Kick", "Vocal", "◎ Ref mix A", "◎ Ref mix B"]],
    ["ref is another snapshot", { includeRef: true, hiddenPeers: [], refSnapshot: "Old" }, ["this", "ref", "Kick", "Vocal", "◎ Ref mix A", "◎ Ref mix B"]],
  ])("%s", (_what, options, expected) => expect(names(frame(), options)).toEqual(expected));
  it("has none without space spectra", () => {
    const f = frame();
    f.spaceL = null;
    expect(clashSources(f, { includeRef: true, hiddenPeers: [] })).toEqual([]);
  });
  it("leaves out traces without both band sides", () => {
    const f = frame();
    f.peerTraces = f.peerTraces.map((p) => ({ ...p, bandsR: null }));
    f.snapshotTraces[0].bandsL = null;
    expect(names(f, { includeRef: false, hiddenPeers: [] })).toEqual(["this", "◎ Ref mix B"]);
  });
  it("a self-overlaid reference does not fight itself", () => {
    const f = frame();
    f.peerTraces = [];
    f.snapshotTraces = f.snapshotTraces.slice(0, 1);
    // the reference's space spectra are the overlay's own
    const L = new Float32Array(4097).fill(-200);
    const k = Math.round((1000 * 8192) / 48000);
    L[k] = -10;
    f.spaceL = f.spaceR = new Float32Array(4097).fill(-200);
    f.spaceRefL = f.spaceRefR = L;
    const bands = new Float32Array(bandCount).fill(-200);
    bands[bandAt(1000)] = -10;
    f.snapshotTraces[0].bandsL = f.snapshotTraces[0].bandsR = bands;
    expect(findFights(cachedClashGrid(f, { includeRef: true, hiddenPeers: [], refSnapshot: "Ref mix A" }))).toEqual([]);
    expect(findFights(cachedClashGrid(f, { includeRef: true, hiddenPeers: [] })).length).toBe(1);
    expect(centre(bandAt(1000))).toBeCloseTo(1000, -2);
  });
});

describe("cached grid", () => {
  it("computes once per frame and options key", () => {
    const f = sampleSpectrum(0);
    const a = cachedClashGrid(f, { includeRef: true, hiddenPeers: ["Vocal", "Kick"] });
    expect(cachedClashGrid(f, { includeRef: true, hiddenPeers: new Set(["Kick", "Vocal"]) })).toBe(a);
    expect(cachedClashGrid(f, { includeRef: false, hiddenPeers: ["Vocal", "Kick"] })).not.toBe(a);
    expect(cachedClashGrid(f, { includeRef: true, hiddenPeers: ["Kick"] })).not.toBe(a);
    expect(cachedClashGrid(sampleSpectrum(0), { includeRef: true, hiddenPeers: ["Vocal", "Kick"] })).not.toBe(a);
  });
  it("puts the space bins on the space block's grid", () => {
    const f = sampleSpectrum(0);
    f.block = 4096;
    f.spaceBlock = 8192;
    f.peerTraces = [];
    f.snapshotTraces = [];
    const L = new Float32Array(4097).fill(-200);
    L[Math.round((1000 * 8192) / 48000)] = -10;
    f.spaceL = f.spaceR = L;
    const grid = cachedClashGrid(f, { includeRef: false, hiddenPeers: [] });
    expect(grid.counts[cellIndex(cellRow(1000), 3)]).toBe(1);
  });
});
