// Where sources crowd each other: a grid of frequency rows (about half an
// octave each, 30 Hz to 20 kHz) by seven stereo positions, counting for each
// cell the sources that put real energy there. The space view and the alerts
// share one grid per frame.
import { semitoneBandCentre } from "./zones";
import { dbPowers } from "./levels";
import type { SpectrumEvent } from "../backend/records";
import { isPositiveNumber } from "./spectrum";
import { roundedHertz } from "../format/units";
import { sentFrame } from "./tilt";

export const clashRows = Math.ceil(2 * Math.log2(20000 / 30)); // 19
export const clashColumns = 7;
export const positionNames = ["hard left", "left", "left of centre", "centre", "right of centre", "right", "hard right"];

const gridLo = 30;
const gridHi = 20000;
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export const gridFrequency = (x: number): number => gridLo * Math.pow(gridHi / gridLo, clamp(x, 0, 1));
export const gridFraction = (hz: number): number => Math.log(clamp(hz, gridLo, gridHi) / gridLo) / Math.log(gridHi / gridLo);

export interface ClashSource {
  L: ArrayLike<number>;
  R: ArrayLike<number>;
  name: string;
  // true for 121 twelfth-octave bands, false for FFT bins
  bands: boolean;
}

export interface ClashGrid {
  counts: Int32Array;
  names: string[][];
  active: number;
  // per active source, the share of its energy in the grid that each cell holds
  shares: Map<string, Float64Array>;
}

export interface ClashOptions {
  includeRef: boolean;
  hiddenPeers: ReadonlySet<string> | readonly string[];
  // the reference snapshot's name when the reference is a snapshot
  refSnapshot?: string;
}

export const cellIndex = (row: number, column: number): number => row * clashColumns + column;

export function clashSources(frame: SpectrumEvent, options: ClashOptions): ClashSource[] {
  if (frame.spaceL === null || frame.spaceR === null) return [];
  const hidden = new Set(options.hiddenPeers);
  const out: ClashSource[] = [{ L: frame.spaceL, R: frame.spaceR, name: "this", bands: false }];
  const overlaid = (name: string) => frame.snapshotTraces.some((t) => t.name === name && t.bandsL !== null && t.bandsR !== null);
  // A snapshot that is the reference and also overlaid enters once, as the overlay.
  const refIsOverlay = options.refSnapshot !== undefined && options.refSnapshot !== "" && overlaid(options.refSnapshot);
  if (options.includeRef && frame.spaceRefL !== null && frame.spaceRefR !== null && !refIsOverlay)
    out.push({ L: frame.spaceRefL, R: frame.spaceRefR, name: "ref", bands: false });
  for (const p of frame.peerTraces)
    if (p.bandsL !== null && p.bandsR !== null && !hidden.has(p.name)) out.push({ L: p.bandsL, R: p.bandsR, name: p.name, bands: true });
  for (const s of frame.snapshotTraces)
    if (s.bandsL !== null && s.bandsR !== null) out.push({ L: s.bandsL, R: s.bandsR, name: `◎ ${s.name}`, bands: true });
  return out;
}

// The cell of a frequency and a balance b (-1 left .. +1 right).
export const cellRow = (hz: number): number => Math.min(clashRows - 1, Math.floor(gridFraction(hz) * clashRows));
export const cellColumn = (b: number): number => Math.min(clashColumns - 1, Math.floor(((b + 1) / 2) * clashColumns));

// The grid row of each bin or band (below the grid: outside, above: above),
// kept for the last layout asked for, since every frame asks for the same.
const outside = -1;
const above = -2;
function rowsOf(n: number, frequency: (i: number) => number): Int16Array {
  const rows = new Int16Array(n);
  for (let i = 0; i < n; ++i) {
    const f = frequency(i);
    rows[i] = f < gridLo ? outside : f > gridHi ? above : cellRow(f);
  }
  return rows;
}
let binRowsKept: { key: string; rows: Int16Array } | null = null;
let bandRowsKept: Int16Array | null = null;
function binRows(n: number, sampleRate: number, block: number): Int16Array {
  const key = `${n} ${sampleRate} ${block}`;
  if (binRowsKept === null || binRowsKept.key !== key) binRowsKept = { key, rows: rowsOf(n, (i) => (i * sampleRate) / block) };
  return binRowsKept.rows;
}
function bandRows(n: number): Int16Array {
  if (bandRowsKept === null || bandRowsKept.length !== n) bandRowsKept = rowsOf(n, semitoneBandCentre);
  return bandRowsKept;
}

export function clashGrid(sources: readonly ClashSource[], sampleRate: number, block: number): ClashGrid {
  const cells = clashRows * clashColumns;
  const grid: ClashGrid = { counts: new Int32Array(cells), names: Array.from({ length: cells }, () => []), active: 0, shares: new Map() };
  const binsUsable = isPositiveNumber(sampleRate) && isPositiveNumber(block);
  const power = new Float64Array(cells);
  for (const source of sources) {
    if (!source.bands && !binsUsable) continue;
    power.fill(0);
    const n = Math.min(source.L.length, source.R.length);
    const rows = source.bands ? bandRows(n) : binRows(n, sampleRate, block);
    const powersL = dbPowers(source.L);
    const powersR = dbPowers(source.R);
    for (let i = source.bands ? 0 : 1; i < n; ++i) {
      const row = rows[i];
      if (row === outside) continue;
      if (row === above) break;
      const pL = powersL[i];
      const pR = powersR[i];
      const p = pL + pR;
      if (!(p >= 1e-11)) continue;
      const sl = Math.sqrt(pL);
      const sr = Math.sqrt(pR);
      power[cellIndex(row, cellColumn((sr - sl) / (sr + sl + 1e-12)))] += p;
    }
    let loudest = 0;
    let total = 0;
    for (let c = 0; c < cells; ++c) {
      if (power[c] > loudest) loudest = power[c];
      total += power[c];
    }
    if (loudest < 1e-9) continue;
    grid.active += 1;
    grid.shares.set(source.name, power.map((p) => p / total));
    const floor = loudest * Math.pow(10, -2.4);
    for (let c = 0; c < cells; ++c)
      if (power[c] > 0 && power[c] >= floor) {
        grid.counts[c] += 1;
        grid.names[c].push(source.name);
      }
  }
  return grid;
}

// ---------------------------------------------------------------------------
// One grid per frame object and options

const cache = new WeakMap<SpectrumEvent, Map<string, ClashGrid>>();

export function clashOptionsKey(options: ClashOptions): string {
  const hidden = [...options.hiddenPeers].sort();
  return JSON.stringify([options.includeRef, options.refSnapshot ?? "", hidden]);
}

let computed = 0;
// How many grids have been computed since the page started (diagnostics).
export const clashGridsComputed = (): number => computed;

export function cachedClashGrid(frame: SpectrumEvent, given: ClashOptions): ClashGrid {
  // Without the reference's space spectra the Ref flag changes nothing, so
  // the view and the alerts share one grid either way.
  const noRef = !given.includeRef || frame.spaceRefL === null || frame.spaceRefR === null;
  const options = noRef ? { ...given, includeRef: false, refSnapshot: "" } : given;
  // A measured copy of a frame (tilt taken off) has the same space spectra.
  const sent = sentFrame(frame);
  let byKey = cache.get(sent);
  if (byKey === undefined) {
    byKey = new Map();
    cache.set(sent, byKey);
  }
  const key = clashOptionsKey(options);
  let grid = byKey.get(key);
  if (grid === undefined) {
    // The space spectra sit on the space analysers' grid.
    grid = clashGrid(clashSources(frame, options), frame.sampleRate, frame.spaceBlock);
    ++computed;
    byKey.set(key, grid);
  }
  return grid;
}

// ---------------------------------------------------------------------------
// Texts

export const roundedFrequency = roundedHertz;

export function cellLabel(row: number, column: number): string {
  return `${roundedFrequency(gridFrequency(row / clashRows))}–${roundedFrequency(gridFrequency((row + 1) / clashRows))} Hz ${positionNames[column]}`;
}

export function nameList(names: readonly string[]): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names[0]}, ${names[1]} and ${names.length - 2} more`;
}

export interface Fight {
  row: number;
  column: number;
  count: number;
  names: string[];
  label: string;
}

export function findFights(grid: ClashGrid): Fight[] {
  const out: Fight[] = [];
  for (let row = 0; row < clashRows; ++row)
    for (let column = 0; column < clashColumns; ++column) {
      const c = cellIndex(row, column);
      if (grid.counts[c] >= 2) {
        const names = grid.names[c];
        out.push({ row, column, count: grid.counts[c], names, label: `${cellLabel(row, column)} (${nameList(names)})` });
      }
    }
  return out.sort((a, b) => b.count - a.count || a.row - b.row);
}

// A cell counts for the clash alert when a source puts at least this share of
// its energy in the grid there: a source's own place. Energy spread over the
// whole grid (noise, a full mix) holds under a tenth in any cell and so has
// no place of its own to clash in.
export const clashShare = 0.15;

// The clashes this instance (the source "this") takes part in: cells where
// it and at least one other source each hold clashShare of their energy,
// with the names of those sources; most of this instance's energy first.
export function ownFights(grid: ClashGrid, minShare = clashShare): Fight[] {
  const own = grid.shares.get("this");
  if (own === undefined) return [];
  const out: (Fight & { share: number })[] = [];
  for (let row = 0; row < clashRows; ++row)
    for (let column = 0; column < clashColumns; ++column) {
      const c = cellIndex(row, column);
      if (own[c] < minShare) continue;
      const others = [...grid.shares].filter(([name, shares]) => name !== "this" && shares[c] >= minShare).map(([name]) => name);
      if (others.length === 0) continue;
      const names = ["this", ...others];
      out.push({ row, column, count: names.length, names, label: `${cellLabel(row, column)} (${nameList(names)})`, share: own[c] });
    }
  return out.sort((a, b) => b.share - a.share || a.row - b.row).map(({ share: _share, ...f }) => f);
}

export interface FreeRun {
  column: number;
  fromRow: number;
  // last row of the run, included
  toRow: number;
  label: string;
}

// Runs of empty cells per column from the row of 100 Hz up to the row of
// 12 kHz, longest first; none when no source was active.
export function freeRuns(grid: ClashGrid): FreeRun[] {
  if (grid.active === 0) return [];
  const first = Math.floor(gridFraction(100) * clashRows);
  const end = Math.ceil(gridFraction(12000) * clashRows);
  const out: FreeRun[] = [];
  for (let column = 0; column < clashColumns; ++column) {
    let start = -1;
    for (let row = first; row <= end; ++row) {
      const empty = row < end && grid.counts[cellIndex(row, column)] === 0;
      if (empty && start < 0) start = row;
      if (!empty && start >= 0) {
        const label = `${roundedFrequency(gridFrequency(start / clashRows))}–${roundedFrequency(gridFrequency(row / clashRows))} ${positionNames[column]}`;
        out.push({ column, fromRow: start, toRow: row - 1, label });
        start = -1;
      }
    }
  }
  return out.sort((a, b) => b.toRow - b.fromRow - (a.toRow - a.fromRow));
}
