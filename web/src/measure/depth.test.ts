import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { competingZones, depthFromBands, depthPlace, estimatePan, readDepth, refsRange, scoreDepth, zoneFill, zoneLead, zoneRangeText } from "./depth";
import { analyseLandscape, formatList, paletteLine } from "../live/landscape";
import type { Routing, RoutingTrack } from "../backend/backend";
import { defaultMeters, type MetersEvent, type SpectrumEvent } from "../backend/records";
import { spectrumFrame } from "../backend/testFrames";
import { placeLabel, stagePlot, stageSources, stageVerdict, stageY, type StageSource } from "./stage";

// Made with numpy (tests/fixtures/make_depth.py).
const fixtures = JSON.parse(readFileSync(new URL("../../tests/fixtures/depth.json", import.meta.url), "utf8"));
const f32 = (values: number[]) => Float32Array.from(values);
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Case = any;
const cases = (list: Case[]): [string, Case][] => list.map((c) => [c.name, c]);

describe("depth cues", () => {
  const cue = (label: string, r: ReturnType<typeof scoreDepth>) => r.cues.find((c) => c.label === label)!;
  it.each([
    ["Brightness", 400, -100, 0, 0, 0, "400 Hz"],
    ["Brightness", 4000, -100, 0, 0, 1, "4.0 kHz"],
    ["Attack", 1000, -100, 6, 0, 0, "6.0 dB crest"],
    ["Attack", 1000, -100, 18, 0, 1, "18.0 dB crest"],
    ["Width", 1000, -100, 0, 0, 1, "0%"],
    ["Width", 1000, -100, 0, 0.3, 0.5, "30%"],
    ["Air", 1000, -30, 0, 0, 0, "-30 dB >6k"],
    ["Air", 1000, -6, 0, 0, 1, "-6 dB >6k"],
  ])("%s at centroid %d, air %d, crest %d, width %d scores %d", (label, centroid, air, crest, width, score, value) => {
    const r = scoreDepth(centroid, air, crest, width);
    expect(cue(label, r).score).toBeCloseTo(score, 12);
    expect(cue(label, r).value).toBe(value);
  });

  it("clamps each cue and scores the mean", () => {
    const r = scoreDepth(50, 10, 40, 5);
    expect(r.cues.map((c) => c.score)).toEqual([0, 1, 0, 1]);
    expect(r.score).toBe(0.5);
  });

  it.each([
    [0.66, "Front"],
    [0.36, "Mid"],
    [0.3599, "Back"],
    [1, "Front"],
    [0, "Back"],
  ])("depthPlace(%d) is %s", (score, place) => expect(depthPlace(score)).toBe(place));
});

describe("against numpy", () => {
  it.each(cases(fixtures.readDepth))("readDepth: %s", (_n, c) => {
    const r = readDepth(f32(c.avg), f32(c.spaceL), f32(c.spaceR), c.sampleRate, c.block, c.spaceBlock, c.peak, c.rms, c.width)!;
    expect(r.score).toBeCloseTo(c.expect.score, 6);
    r.cues.forEach((cue, i) => expect(cue.score).toBeCloseTo(c.expect.cueScores[i], 6));
  });

  it.each(cases(fixtures.depthFromBands))("depthFromBands: %s", (_n, c) => {
    const r = depthFromBands(f32(c.bands), f32(c.bandsL), f32(c.bandsR), c.peak, c.rms)!;
    expect(r.score).toBeCloseTo(c.expect.score, 6);
    r.cues.forEach((cue, i) => expect(cue.score).toBeCloseTo(c.expect.cueScores[i], 6));
  });

  it.each(cases(fixtures.competingZones))("competingZones: %s", (_n, c) => {
    const zones = competingZones(f32(c.main), f32(c.ref), c.sampleRate, c.block);
    expect(zones.map((z) => z.zone)).toEqual(c.expect.map((z: { zone: string }) => z.zone));
    zones.forEach((z, i) => {
      for (const k of ["mainDb", "refDb", "sharedDb"] as const) expect(z[k]).toBeCloseTo(c.expect[i][k], 6);
    });
  });

  it.each(cases(fixtures.estimatePan))("estimatePan: %s", (_n, c) => {
    expect(estimatePan(f32(c.L), f32(c.R), c.bands, c.sampleRate, c.block)).toBeCloseTo(c.expect, 6);
  });
});

describe("depth edges", () => {
  const flat = new Float32Array(513).fill(-40);
  it.each([
    ["no spectrum", null, 0.1],
    ["rms at 1e-6", flat, 1e-6],
  ])("readDepth gives none for %s", (_n, avg, rms) => expect(readDepth(avg, null, null, 48000, 1024, 1024, 0.5, rms)).toBeNull());

  it("a silent spectrum reads centroid 0 and air -100; no space spectra read width 0", () => {
    const r = readDepth(new Float32Array(513).fill(-Infinity), null, null, 48000, 1024, 1024, 0.5, 0.1)!;
    expect(r.cues.map((c) => c.value)).toEqual(["0 Hz", "14.0 dB crest", "0%", "-100 dB >6k"]);
  });

  it("bands need four values and a level", () => {
    expect(depthFromBands(f32([-20, -20, -20]), null, null, 0.4, 0.1)).toBeNull();
    expect(depthFromBands(new Float32Array(121).fill(-20), null, null, 0.4, 0)).toBeNull();
  });

  it.each([
    ["main 3 dB over", 3, "main"],
    ["ref 2 dB over", -2, "ref"],
  ])("competing zones: %s leads", (_n, offset, lead) => {
    const main = new Float32Array(1025).fill(-30 + offset);
    const ref = new Float32Array(1025).fill(-30);
    const top = competingZones(main, ref, 48000, 2048)[0];
    expect(top.mainDb - top.refDb).toBeCloseTo(offset, 5);
    expect(lead === "main" ? top.mainDb > top.refDb : top.refDb > top.mainDb).toBe(true);
    expect(competingZones(main, ref.subarray(1), 48000, 2048)).toEqual([]);
  });
});

// ---------------------------------------------------------------------------

const source = (name: string, depth: number, kind: StageSource["kind"] = "peer"): StageSource => ({
  name,
  colour: "#fff",
  pan: 0,
  depth,
  level: 0.1,
  kind,
});

describe("stage", () => {
  it.each([
    [[], "Play something."],
    [[source("this", 0.5, "this")], "Add Orvelline to other tracks, or tick references, to see the landscape."],
    [[source("a", 0.5), source("b", 0.64)], "Everything sits at the same depth: one flat plane. Push something back to make room."],
    [[source("a", 0.7), source("b", 0.3), source("c", 0.6)], "forward: a, c · back: b"],
    [[source("a", 0.7), source("b", 0.5)], "forward: a"],
    [[source("a", 0.35), source("b", 0.5)], "back: a"],
    [[source("a", 0.4), source("b", 0.58)], "Layered across the middle."],
  ])("verdict %#", (sources, text) => expect(stageVerdict(sources)).toBe(text));

  const spectrum = (over: Partial<SpectrumEvent> = {}): SpectrumEvent =>
    spectrumFrame(513, 1024, { spaceL: new Float32Array(513).fill(-40), spaceR: new Float32Array(513).fill(-40), ...over });
  const meters = (over: Partial<MetersEvent> = {}): MetersEvent => ({ ...defaultMeters(), rmsL: 0.1, rmsR: 0.1, peakL: 0.5, peakR: 0.4, ...over });
  const options = { selfName: "", selfColour: "#7c9bff", hiddenPeers: [] as string[], overlayNames: [], snapshots: [], snapshotColour: () => "#0f0" };
  const peer = { id: 2, name: "Bass", colour: "#f80", bands: new Float32Array(121).fill(-30), bandsL: new Float32Array(121).fill(-30), bandsR: new Float32Array(121).fill(-36) };

  it("with the only peer hidden and no reference, the stage holds this instance alone", () => {
    const sources = stageSources(meters(), spectrum({ peerTraces: [peer] }), { ...options, hiddenPeers: ["Bass"] });
    expect(sources.map((s) => [s.name, s.kind])).toEqual([["this", "this"]]);
    expect(stageVerdict(sources)).toMatch(/^Add Orvelline/);
  });

  it("a shown peer sits left of centre with its level from the bands", () => {
    const sources = stageSources(meters(), spectrum({ peerTraces: [peer] }), options);
    const p = sources.find((s) => s.kind === "peer")!;
    expect(p.pan).toBeLessThan(-0.2);
    expect(p.level).toBeCloseTo(Math.sqrt(Math.pow(10, -3)) * 40, 9);
  });

  it.each([
    ["a snapshot reference", { refSource: "snapshot", refSnapshot: "Mix A", refRms: 0.05 }, "◎ Mix A"],
    ["the sidechain", { refActive: true, refSource: "sidechain", refRms: 0.05 }, "ref"],
    ["a peer reference", { refActive: true, refSource: "peer", refPeer: "Bass", refRms: 0.05 }, null],
    ["no active reference", { refSource: "sidechain", refRms: 0.05 }, null],
  ] as const)("the reference's source for %s", (_n, m, name) => {
    const frame = spectrum({ ref: new Float32Array(513).fill(-50), spaceRefL: new Float32Array(513).fill(-50), spaceRefR: new Float32Array(513).fill(-50) });
    const ref = stageSources(meters(m as Partial<MetersEvent>), frame, options).find((s) => s.kind === "ref");
    expect(ref?.name ?? null).toBe(name);
    if (ref !== undefined) expect(ref.colour).toBe("#ff6b35");
  });

  it("depth 1 is at the bottom of the plot and 0 at its top", () => {
    const box = stagePlot(300, 200);
    expect(stageY(1, box)).toBe(200 - 18);
    expect(stageY(0, box)).toBe(14);
  });

  it("names move to a free spot", () => {
    const box = stagePlot(300, 200);
    const first = placeLabel(150, 100, 10, 40, box, []);
    expect(first.y).toBe(86);
    const second = placeLabel(152, 100, 10, 40, box, [first]);
    expect(second.y).toBe(122);
    // Near the top the spot above is outside the plot.
    expect(placeLabel(150, 20, 10, 40, box, []).y).toBe(42);
  });
});

// ---------------------------------------------------------------------------

const track = (index: number, name: string, sends: number[], o: Partial<RoutingTrack> = {}): RoutingTrack => ({
  index,
  kind: "track",
  name,
  colour: "#888",
  muted: false,
  sends: sends.map((value, i) => ({ index: i, name: `R${i}`, value })),
  devices: [],
  ...o,
});
const device = (name: string, kind: "reverb" | "delay" | "") => ({ index: 0, name, className: name, kind });

describe("landscape", () => {
  const routing = (delayToReverb: number, mutedSend = 0.5): Routing => ({
    tracks: [
      track(0, "Vox", [0.2, 0.3]),
      track(1, "Gtr", [0, 0.4]),
      track(2, "Keys", [0.6, 0], { muted: true }),
      track(3, "Perc", [0, 0], { devices: [device("Echo", "delay"), device("Reverb", "reverb")] }),
      track(4, "Sub", [0, 0]),
      track(5, "Drone", [mutedSend, 0], { muted: true }),
    ],
    returns: [
      track(0, "A Plate", [], { kind: "return", devices: [device("Reverb", "reverb")] }),
      track(1, "B Echo", [delayToReverb], { kind: "return", devices: [device("Echo", "delay")] }),
    ],
    master: null,
  });

  it.each([
    [0.3, []],
    [0.04, ["B Echo"]],
  ])("a delay used by two tracks sending %d to a reverb: dry delays %j", (send, dry) => {
    const l = analyseLandscape(routing(send));
    expect(l.returns[1].users).toEqual(["Vox", "Gtr"]);
    expect(l.dryDelays).toEqual(dry);
    expect(l.returns[1].feeds).toEqual(send > 0.05 ? ["A Plate"] : []);
  });

  it("a muted sender is not a user; private effects and dry tracks are listed", () => {
    const l = analyseLandscape(routing(0.3));
    expect(l.returns[0]).toEqual({ name: "A Plate", kind: "reverb", users: ["Vox"], feeds: [] });
    expect(l.privateEffects).toEqual([{ track: "Perc", devices: ["Echo", "Reverb"] }]);
    expect(l.unsent).toEqual(["Sub"]);
    expect(l.palette).toEqual({ reverbs: 1, delays: 1 });
  });

  it.each([
    [[], ""],
    [["a"], "a"],
    [["a", "b"], "a and b"],
    [["a", "b", "c"], "a, b, and c"],
    [["a", "b", "c", "d"], "a, b, c, and d"],
    [["a", "b", "c", "d", "e", "f"], "a, b, c, d, and 2 more"],
  ])("formatList(%j)", (names, text) => expect(formatList(names)).toBe(text));

  it("formatList with n = 3", () => expect(formatList(["a", "b", "c", "d"], 3)).toBe("a, b, c, and 1 more"));

  it.each([
    [{ reverbs: 0, delays: 0 }, "0 shared reverbs, 0 shared delays. No shared space: every effect here is private."],
    [{ reverbs: 1, delays: 1 }, "1 shared reverb, 1 shared delay."],
    [{ reverbs: 2, delays: 3 }, "2 shared reverbs, 3 shared delays."],
  ])("palette %j", (p, text) => expect(paletteLine(p)).toBe(text));
});

describe("depth view texts", () => {
  it.each([
    [["2.0 kHz"], "2.0 kHz"],
    [["12.0 dB crest", "9.5 dB crest", "14.0 dB crest"], "9.5 to 14 dB crest"],
    [["30%", "45%"], "30 to 45%"],
    [["-12 dB >6k", "-20 dB >6k"], "-20 to -12 dB >6k"],
    [["800 Hz", "1.2 kHz"], "800 Hz to 1.2 kHz"],
  ])("refs range of %j", (values, text) => expect(refsRange(values)).toBe(text));

  it.each([
    [-20, -23, "main +3 dB"],
    [-20, -21.4, "level"],
    [-21.4, -20, "level"],
    [-26, -20, "ref +6 dB"],
  ])("zone lead main %d ref %d", (m, r, text) => expect(zoneLead(m, r)).toBe(text));

  it.each([
    [-10, -10, 1],
    [-25, -10, 0.5],
    [-50, -10, 0],
  ])("zone fill %d under a top of %d", (db, top, fill) => expect(zoneFill(db, top)).toBeCloseTo(fill, 12));

  it("zone range", () => expect(zoneRangeText(2000, 6000)).toBe("2.0 kHz–6.0 kHz"));
});
