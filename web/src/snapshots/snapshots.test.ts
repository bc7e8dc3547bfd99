import { describe, expect, it } from "vitest";
import type { RefSource, SnapshotSummary } from "../backend/records";
import {
  alsoShowHead,
  barRange,
  envelopeModel,
  envelopeRow,
  formReference,
  loudnessText,
  matchAdvice,
  matchModel,
  parseReference,
  pickerValue,
  referencePill,
  shownCount,
  toMatch,
} from "./snapshots";

const snap = (name: string, over: Partial<SnapshotSummary> = {}): SnapshotSummary => ({
  name,
  created: "",
  lufsI: -14,
  lufsS: -13,
  lra: 5,
  truePeak: 0.5,
  corr: 0.8,
  rms: 0.1,
  peak: 0.5,
  source: "",
  ...over,
});

describe("reference texts", () => {
  it.each([
    ["", { kind: "sidechain" }],
    ["peer:Bass", { kind: "peer", name: "Bass" }],
    ["snap:Ref mix A", { kind: "snapshot", name: "Ref mix A" }],
    ["snap:", { kind: "snapshot", name: "" }],
    ["peer:a:b", { kind: "peer", name: "a:b" }],
    ["other", { kind: "sidechain" }],
  ] as const)("%j parses", (text, want) => {
    expect(parseReference(text)).toEqual(want);
  });
  it.each([
    [{ kind: "sidechain" }, ""],
    [{ kind: "peer", name: "Bass" }, "peer:Bass"],
    [{ kind: "snapshot", name: "Ref 1" }, "snap:Ref 1"],
  ] as const)("%j forms %j", (r, want) => {
    expect(formReference(r)).toBe(want);
  });

  it.each([
    ["", 0, "Sidechain"],
    ["peer:Bass", 0, "Bass"],
    ["snap:Ref 1", 0, "◎ Ref 1"],
    ["snap:Ref 1", 3, "◎ Ref 1 +3"],
    ["", 1, "Sidechain +1"],
  ])("picker value of %j with %i shown is %j", (ref, n, want) => {
    expect(pickerValue(ref, n)).toBe(want);
  });

  it("counts the peers not hidden and the snapshots overlaid", () => {
    expect(shownCount(["Bass", "Keys", "Pad"], new Set(["Keys"]), ["A", "B"], new Set(["B", "gone"]))).toBe(3);
    expect(shownCount([], new Set(), ["A"], new Set())).toBe(0);
  });

  it.each([
    [0, 0, { links: false, invitation: "Add Orvelline to another track, or take a snapshot." }],
    [0, 1, { links: false, invitation: "" }],
    [1, 0, { links: false, invitation: "" }],
    [0, 2, { links: true, invitation: "" }],
  ])("%i peers and %i snapshots: the Also show head", (peers, snaps, want) => {
    expect(alsoShowHead(peers, snaps)).toEqual(want);
  });
});

describe("the reference pill", () => {
  const cases: [string, RefSource, string, string, string[], boolean, string, string, string][] = [
    ["snapshot in use", "snapshot", "", "Ref A", [], true, "◎ Ref A", 'Matching the snapshot "Ref A"', "pill--on"],
    ["snapshot beats a peer", "snapshot", "Bass", "Ref A", ["Bass"], true, "◎ Ref A", 'Matching the snapshot "Ref A"', "pill--on"],
    ["peer in use", "peer", "Bass", "", ["Bass"], true, "↔ Bass", 'Comparing with the Orvelline on "Bass"', "pill--on"],
    ["sidechain", "sidechain", "", "", [], false, "Sidechain", "The sidechain reference input is connected", "pill--on"],
    ["sidechain while a peer is named", "sidechain", "Bass", "", ["Bass"], true, "Sidechain", "The sidechain reference input is connected", "pill--on"],
    ["snapshot not on disk", "none", "", "Gone", [], false, "◎ Gone?", 'The snapshot "Gone" was not found on disk', "pill--waiting"],
    ["peer present but silent", "none", "Bass", "", ["Bass"], true, "Bass silent", '"Bass" is loaded but not producing audio', "pill--waiting"],
    ["peer absent", "none", "Bass", "", ["Keys"], true, "Bass?", 'Waiting for an instance called "Bass"', "pill--waiting"],
    ["nothing, something to pick", "none", "", "", ["Keys"], true, "No ref", "Pick something to compare", ""],
    ["nothing at all", "none", "", "", [], false, "No ref", "Add Orvelline to another track, or take a snapshot", ""],
  ];
  it.each(cases)("%s", (_, source, peer, snapshot, peers, anything, text, title, modifier) => {
    expect(referencePill(source, peer, snapshot, peers, anything)).toEqual({ text, title, modifier });
  });
});

describe("loudness figures", () => {
  it.each([
    [-14.04, "-14.0"],
    [-89.95, "-90.0"],
    [-90, "–"],
    [-95, "–"],
    [0.26, "0.3"],
  ])("%d shows %j", (v, want) => expect(loudnessText(v)).toBe(want));

  it.each([
    [-14, -12, "dB", "+2.0 dB", true],
    [-12, -14, "dB", "-2.0 dB", true],
    [-14, -13.05, "dB", "+0.9 dB", false],
    [-14, -13, "dB", "+1.0 dB", true],
    [-14, -15, "dB", "-1.0 dB", true],
    [-14, -14, "dB", "+0.0 dB", false],
    [5, 7.25, "LU", "+2.3 LU", true],
    [-95, -14, "dB", "–", false],
    [-14, -95, "dB", "–", false],
  ] as const)("now %d against %d: to match %j", (now, s, unit, text, off) => {
    expect(toMatch(now, s, unit)).toEqual({ text, off });
  });

  it.each([
    [-100, -13, "Play the track to compare loudness with the snapshot."],
    [-14, -95, "Play the track to compare loudness with the snapshot."],
    [-13.5, -13, "Loudness matches the snapshot. Now compare the spectrum: the Ref trace is the target."],
    [-16.5, -13, "Bring this track up about 3.5 dB to sit where the snapshot did, then compare the shape."],
    [-10.8, -13, "This track is about 2.2 dB louder than the snapshot. Turn it down before judging tone."],
  ])("now %d, snapshot %d: %s", (now, s, want) => expect(matchAdvice(now, s)).toBe(want));

  it("a snapshot at -95 LUFS shows dashes in the match panel", () => {
    const m = matchModel({ lufsI: -14, lufsS: -14, lra: 5, maxTruePeak: 0.5 }, snap("Quiet", { lufsI: -95, lufsS: -95, truePeak: 0 }));
    expect(m.rows.map((r) => [r.label, r.now, r.snap, r.delta, r.unit])).toEqual([
      ["Integrated", "-14.0", "–", "–", "LUFS"],
      ["Short-term", "-14.0", "–", "–", "LUFS"],
      ["Range", "5.0", "5.0", "+0.0 LU", "LU"],
      ["True peak", "-6.0", "–", "–", "dBTP"],
    ]);
    expect(m.advice).toBe("Play the track to compare loudness with the snapshot.");
  });
});

describe("the envelope", () => {
  it.each([
    [7, [4, 6, 5], "LU", "4.0 to 6.0", "+1.0 LU over", true],
    [5, [4, 6], "LU", "4.0 to 6.0", "inside", false],
    [4, [4, 6], "LU", "4.0 to 6.0", "inside", false],
    [-16, [-14, -12], "dB", "-14.0 to -12.0", "-2.0 dB under", true],
    [-10.5, [-14, -12], "dB", "-14.0 to -12.0", "+1.5 dB over", true],
    [-14, [-95, -100], "dB", "–", "–", true],
    [-95, [-14, -12], "dB", "-14.0 to -12.0", "–", true],
    [-13, [-95, -12], "dB", "-12.0 to -12.0", "-1.0 dB under", true],
  ] as const)("now %d against %j", (now, refs, unit, range, verdict, off) => {
    expect(envelopeRow(now, refs, unit)).toEqual({ range, verdict, off });
  });

  it("true peaks compare in dB", () => {
    const rows = envelopeModel({ lufsI: -14, lufsS: -14, lra: 5, maxTruePeak: 1 }, [snap("A", { truePeak: 0.5 }), snap("B", { truePeak: 0.25 })]);
    expect(rows[3]).toEqual({ label: "True peak", unit: "dBTP", now: "0.0", range: "-12.0 to -6.0", verdict: "+6.0 dB over", off: true });
  });
});

describe("capture bars", () => {
  it.each([
    ["1", "8", 1, 8],
    ["0", "8", 1, 8],
    ["x", "8", 1, 8],
    ["-3", "4", 1, 4],
    ["9", "4", 9, 9],
    ["9", "y", 9, 9],
    ["", "", 1, 1],
    ["2.5", "6", 2, 6],
    [" 5 ", "12", 5, 12],
  ])("from %j to %j gives %i..%i", (from, to, f, t) => {
    expect(barRange(from, to)).toEqual({ from: f, to: t });
  });
});
