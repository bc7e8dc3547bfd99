// Reference texts, the reference pill, and the figures of the snapshot match
// and envelope panels.
import type { RefSource, SnapshotSummary } from "../backend/records";
import { fixed, noValue, signed as signedWith } from "../format/units";
import { amplitudeDb } from "../measure/levels";

export type Reference = { kind: "sidechain" } | { kind: "peer"; name: string } | { kind: "snapshot"; name: string };

export function parseReference(text: string): Reference {
  if (text.startsWith("peer:")) return { kind: "peer", name: text.slice(5) };
  if (text.startsWith("snap:")) return { kind: "snapshot", name: text.slice(5) };
  return { kind: "sidechain" };
}

export function formReference(r: Reference): string {
  if (r.kind === "peer") return `peer:${r.name}`;
  if (r.kind === "snapshot") return `snap:${r.name}`;
  return "";
}

// The reference text the picker shows for the chosen peer or snapshot.
export const referenceOf = (refPeer: string, refSnapshot: string): string =>
  refSnapshot !== "" ? `snap:${refSnapshot}` : refPeer !== "" ? `peer:${refPeer}` : "";

// The picker button's value: the reference and, after " +", how many other
// things are drawn.
export function pickerValue(reference: string, shown: number): string {
  const r = parseReference(reference);
  const base = r.kind === "sidechain" ? "Sidechain" : r.kind === "peer" ? r.name : `◎ ${r.name}`;
  return shown > 0 ? `${base} +${shown}` : base;
}

export const nameLimits = { instance: 24, capture: 40, snapshot: 64 } as const;

export const loudnessText = (v: number): string => (v > -90 ? fixed(v, 1) : noValue);
export const levelDb = amplitudeDb;

export interface Pill {
  text: string;
  title: string;
  modifier: "" | "pill--on" | "pill--waiting";
}

export function referencePill(
  refSource: RefSource,
  refPeer: string,
  refSnapshot: string,
  peerNames: readonly string[],
  anything: boolean,
): Pill {
  const q = (n: string) => `"${n}"`;
  if (refSource === "snapshot" && refSnapshot !== "")
    return { text: `◎ ${refSnapshot}`, title: `Matching the snapshot ${q(refSnapshot)}`, modifier: "pill--on" };
  if (refSource === "peer" && refPeer !== "")
    return { text: `↔ ${refPeer}`, title: `Comparing with the Orvelline on ${q(refPeer)}`, modifier: "pill--on" };
  if (refSource === "sidechain")
    return { text: "Sidechain", title: "The sidechain reference input is connected", modifier: "pill--on" };
  if (refSnapshot !== "")
    return { text: `◎ ${refSnapshot}?`, title: `The snapshot ${q(refSnapshot)} was not found on disk`, modifier: "pill--waiting" };
  if (refPeer !== "" && peerNames.includes(refPeer))
    return { text: `${refPeer} silent`, title: `${q(refPeer)} is loaded but not producing audio`, modifier: "pill--waiting" };
  if (refPeer !== "")
    return { text: `${refPeer}?`, title: `Waiting for an instance called ${q(refPeer)}`, modifier: "pill--waiting" };
  return {
    text: "No ref",
    title: anything ? "Pick something to compare" : "Add Orvelline to another track, or take a snapshot",
    modifier: "",
  };
}

const signed = (v: number) => signedWith(v, 1);

// snapshot − now, or "–" when either is not a reading; off from 1 on.
export function toMatch(now: number, snap: number, unit: "LU" | "dB"): { text: string; off: boolean } {
  if (!(now > -90 && snap > -90)) return { text: noValue, off: false };
  const d = snap - now;
  return { text: `${signed(d)} ${unit}`, off: Math.abs(d) >= 1 };
}

export function matchAdvice(nowShort: number, snapShort: number): string {
  if (!(nowShort > -90 && snapShort > -90)) return "Play the track to compare loudness with the snapshot.";
  const d = snapShort - nowShort;
  if (Math.abs(d) < 1) return "Loudness matches the snapshot. Now compare the spectrum: the Ref trace is the target.";
  if (d > 0) return `Bring this track up about ${fixed(d, 1)} dB to sit where the snapshot did, then compare the shape.`;
  return `This track is about ${fixed((-d), 1)} dB louder than the snapshot. Turn it down before judging tone.`;
}

export interface EnvelopeRow {
  range: string;
  verdict: string;
  off: boolean;
}

export function envelopeRow(now: number, refs: readonly number[], unit: "LU" | "dB"): EnvelopeRow {
  const vals = refs.filter((v) => v > -90);
  if (vals.length === 0) return { range: "–", verdict: "–", off: true };
  const min = Math.min(...vals);
  const max = Math.max(...vals);
  const range = `${loudnessText(min)} to ${loudnessText(max)}`;
  if (!(now > -90)) return { range, verdict: "–", off: true };
  if (now >= min && now <= max) return { range, verdict: "inside", off: false };
  const over = now > max;
  const d = over ? now - max : now - min;
  return { range, verdict: `${signed(d)} ${unit} ${over ? "over" : "under"}`, off: true };
}

// The bar range of a capture by bars, from the two fields' texts.
export function barRange(fromText: string, toText: string): { from: number; to: number } {
  const f = parseInt(fromText, 10);
  const from = Number.isNaN(f) ? 1 : Math.max(1, f);
  const t = parseInt(toText, 10);
  const to = Number.isNaN(t) ? from : Math.max(from, t);
  return { from, to };
}

// The rows both panels show, as (label, unit, the figure of a snapshot).
export const snapshotRows: readonly {
  label: string;
  unit: "LU" | "dB";
  unitText: string;
  of: (s: SnapshotSummary) => number;
}[] = [
  { label: "Integrated", unit: "dB", unitText: "LUFS", of: (s) => s.lufsI },
  { label: "Short-term", unit: "dB", unitText: "LUFS", of: (s) => s.lufsS },
  { label: "Range", unit: "LU", unitText: "LU", of: (s) => s.lra },
  { label: "True peak", unit: "dB", unitText: "dBTP", of: (s) => levelDb(s.truePeak) },
];

export interface NowFigures {
  lufsI: number;
  lufsS: number;
  lra: number;
  maxTruePeak: number;
}

const nowOf = (f: NowFigures): number[] => [f.lufsI, f.lufsS, f.lra, levelDb(f.maxTruePeak)];

export interface MatchRow {
  label: string;
  title: string;
  unit: string;
  now: string;
  snap: string;
  delta: string;
  off: boolean;
}

const matchTitles = [
  "since the last reset, against the snapshot's integrated loudness",
  "3 s window now, against the snapshot's average short-term",
  "loudness range",
  "highest true peak",
];

export function matchModel(frame: NowFigures, snap: SnapshotSummary): { rows: MatchRow[]; advice: string } {
  const now = nowOf(frame);
  const rows = snapshotRows.map((r, i) => {
    const n = now[i] ?? -100;
    const s = r.of(snap);
    const d = toMatch(n, s, r.unit);
    return { label: r.label, title: matchTitles[i] ?? "", unit: r.unitText, now: loudnessText(n), snap: loudnessText(s), delta: d.text, off: d.off };
  });
  return { rows, advice: matchAdvice(frame.lufsS, snap.lufsS) };
}

export interface EnvelopeModelRow extends EnvelopeRow {
  label: string;
  unit: string;
  now: string;
}

export function envelopeModel(frame: NowFigures, snaps: readonly SnapshotSummary[]): EnvelopeModelRow[] {
  const now = nowOf(frame);
  return snapshotRows.map((r, i) => {
    const n = now[i] ?? -100;
    return { label: r.label, unit: r.unitText, now: loudnessText(n), ...envelopeRow(n, snaps.map(r.of), r.unit) };
  });
}

export const rowsKey = (rows: readonly { now: string; delta?: string; verdict?: string; snap?: string; range?: string }[]): string =>
  rows.map((r) => `${r.now}|${r.snap ?? ""}|${r.delta ?? ""}|${r.range ?? ""}|${r.verdict ?? ""}`).join("/");

export function toggled(set: ReadonlySet<string>, name: string): Set<string> {
  const next = new Set(set);
  if (next.has(name)) next.delete(name);
  else next.add(name);
  return next;
}

// How many things the picker's button counts after " +": the peers drawn
// and the snapshots overlaid.
export const shownCount = (
  peerNames: readonly string[],
  hidden: ReadonlySet<string>,
  snapshotNames: readonly string[],
  overlaid: ReadonlySet<string>,
): number => peerNames.filter((n) => !hidden.has(n)).length + snapshotNames.filter((n) => overlaid.has(n)).length;

export const invitation = "Add Orvelline to another track, or take a snapshot.";

// The head of the picker's "Also show" section: the All/None links from two
// snapshots on, the invitation when there is nothing to show.
export function alsoShowHead(peers: number, snapshots: number): { links: boolean; invitation: string } {
  return { links: snapshots >= 2, invitation: peers === 0 && snapshots === 0 ? invitation : "" };
}
