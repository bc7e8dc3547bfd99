import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { RepeatedArrays, arrayKeys, decodeFloats, normaliseMeters, normalisePeersInfo, normaliseSnapshots, normaliseSpectrum, normaliseTransport, type KeptTraces } from "./records";

// Made with Python's struct module (tests/fixtures/make_floats.py).
const fixtures = JSON.parse(readFileSync(new URL("../../tests/fixtures/floats.json", import.meta.url), "utf8")) as Record<
  string,
  { text: string; values: (number | string)[] }
>;

describe("Base64 floats", () => {
  it.each(Object.keys(fixtures))("decodes the struct-packed case %s", (name) => {
    const { text, values } = fixtures[name];
    expect(Array.from(decodeFloats(text)!)).toEqual(values.map(Number));
  });

  it.each([
    ["not a string", 12],
    ["empty", ""],
    ["a character outside the alphabet", "AAAA*AAA"],
    ["a character beyond Latin-1", "AAAAAA\u0141A"],
    ["a length no Base64 text has", "AAAAA"],
    ["padding in the middle", "AA==AAAA"],
    ["three padding characters", "A==="],
  ])("gives null for %s", (_what, text) => {
    expect(decodeFloats(text)).toBeNull();
  });
});

describe("repeated arrays", () => {
  // Base64 of the float32 values 1, 2 (and 3, 4).
  const one = "AACAPwAAAEA=";
  const two = "AABAQAAAgEA=";
  type Sent = Record<string, unknown>;
  // One sequence of events through one keeper: what each gives the page.
  const steps: [string, Sent, Record<string, number[] | "absent" | "same" | unknown>][] = [
    ["a mark before anything came is absent", { wave: "=" }, { wave: "absent" }],
    ["a whole array is decoded and kept", { wave: one, scope: two }, { wave: [1, 2], scope: [3, 4] }],
    ["a mark is the very array kept", { wave: "=", scope: "=" }, { wave: "same", scope: "same" }],
    ["an empty text stays empty and keeps the array", { wave: "" }, { wave: "" }],
    ["so a later mark still finds it", { wave: "=" }, { wave: "same" }],
    ["an absent key keeps it too", {}, { wave: "absent" }],
    ["a new whole array replaces it", { wave: two }, { wave: [3, 4] }],
    ["and is what the next mark gives", { wave: "=" }, { wave: "same" }],
    ["a text that is not Base64 is left alone", { wave: "AAAAA" }, { wave: "AAAAA" }],
    ["keys that are no arrays are never touched", { refPeer: "=", wave: "=" }, { refPeer: "=", wave: "same" }],
  ];

  it("resolves a sequence of events as the editor wrote them", () => {
    const keeper = new RepeatedArrays(["wave", "scope"]);
    let kept: Record<string, unknown> = {};
    for (const [what, sent, expected] of steps) {
      const p = { ...sent };
      keeper.take(p);
      for (const [key, want] of Object.entries(expected)) {
        if (want === "absent") expect(key in p, what).toBe(false);
        else if (want === "same") expect(p[key], what).toBe(kept[key]);
        else if (Array.isArray(want)) expect(Array.from(p[key] as Float32Array), what).toEqual(want);
        else expect(p[key], what).toBe(want);
      }
      for (const key of ["wave", "scope"]) if (p[key] instanceof Float32Array) kept[key] = p[key];
    }
  });

  it("gives the normalised events the arrays a whole event would", () => {
    const keeper = new RepeatedArrays(arrayKeys.orvellineMeters);
    const first = { scope: one, wave: two, waveRef: "" };
    keeper.take(first);
    const again = { scope: "=", wave: "=", waveRef: "" };
    keeper.take(again);
    const a = normaliseMeters(first);
    const b = normaliseMeters(again);
    expect(b.scope).toBe(a.scope);
    expect(Array.from(b.wave)).toEqual([3, 4]);
    expect(b.waveRef.length).toBe(0);
    // Without a keeper a mark is no array.
    expect(normaliseMeters({ wave: "=" }).wave.length).toBe(0);
    const kept: KeptTraces = { peerTraces: [], snapshotTraces: [] };
    expect(normaliseSpectrum({ avg: "=" }, kept)).toBeNull();
  });
});

describe("meters normalisation", () => {
  it("fills every field with its default", () => {
    const m = normaliseMeters({});
    expect(m).toMatchObject({
      rmsL: 0, corr: 0, refActive: false, refLowBandSum: [0, 0, 0], refLowBandLevel: [-100, -100, -100],
      harshCrest: [0, 0], harshLevel: [-100, -100], refSource: "none", refPeer: "", refSnapshot: "", matchGain: 1,
      lufsM: -100, lufsS: -100, lufsI: -100, lra: 0, maxM: -100, maxS: -100, waveMs: 100, waveBeats: 0,
      waveAnchored: false, waveEnvelope: false, hostMs: 0, hostBreakdown: { meters: 0, spectrum: 0, peers: 0 },
      transport: { playing: false, bpm: 0, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 },
    });
    expect(m.scope.length + m.wave.length + m.waveRef.length).toBe(0);
  });

  it.each([
    ["peer", "peer"], ["sidechain", "sidechain"], ["snapshot", "snapshot"], ["Peer", "none"], ["bus", "none"], [2, "none"],
  ])("refSource %j gives %j", (sent, taken) => {
    expect(normaliseMeters({ refSource: sent }).refSource).toBe(taken);
  });

  it.each([
    ["refLowBandSum", [1, 2], [0, 0, 0]], ["refLowBandSum", [1, 2, 3, 4], [0, 0, 0]], ["refLowBandSum", [1, 2, 3], [1, 2, 3]],
    ["refLowBandLevel", "x", [-100, -100, -100]], ["harshCrest", [7], [0, 0]], ["harshLevel", [-1, -2], [-1, -2]],
  ])("%s sent as %j is taken as %j", (key, sent, taken) => {
    expect((normaliseMeters({ [key]: sent }) as unknown as Record<string, unknown>)[key]).toEqual(taken);
  });

  it("takes numbers only where numbers are asked for, and the texts only as texts", () => {
    const m = normaliseMeters({ waveBeats: "4", hostMs: null, hostBreakdown: { meters: 1.5, spectrum: "2" }, refPeer: 3, refActive: 1, scope: "%%%" });
    expect(m.waveBeats).toBe(0);
    expect(m.hostMs).toBe(0);
    expect(m.hostBreakdown).toEqual({ meters: 1.5, spectrum: 0, peers: 0 });
    expect(m.refPeer).toBe("");
    expect(m.refActive).toBe(true);
    expect(m.scope.length).toBe(0);
  });

  it.each([
    [{ sigDen: 0, sigNum: 0 }, { sigNum: 1, sigDen: 1 }],
    [{ bpm: Infinity, ppq: Number.NaN, barStart: "8" }, { bpm: 0, ppq: 0, barStart: 0 }],
    [{ playing: 1, bpm: 124, sigNum: 3, sigDen: 8 }, { playing: true, bpm: 124, sigNum: 3, sigDen: 8 }],
  ])("transport %j", (sent, taken) => {
    expect(normaliseTransport(sent)).toMatchObject(taken);
  });
  it("a transport that is no object gives the defaults", () => {
    expect(normaliseTransport([1, 2])).toEqual({ playing: false, bpm: 0, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 });
  });
});

describe("spectrum normalisation", () => {
  const avg = fixtures.mixed.text;
  const bands = fixtures.ramp.text;

  it("derives bins, block, rate and peak from the average when not sent", () => {
    const e = normaliseSpectrum({ avg }, { peerTraces: [], snapshotTraces: [] })!;
    expect([e.bins, e.block, e.sampleRate, e.spaceBlock]).toEqual([6, 10, 48000, 8192]);
    expect(e.peak).toBe(e.avg);
    expect(e.ref).toBeNull();
    expect(e.snapshot.list).toEqual([]);
    expect(e.key).toEqual({ capturing: false, progress: 0, valid: false, index: 0, runnerUp: 0, correlation: 0, margin: 0, chroma: [] });
  });

  it("keeps the trace lists across payloads and drops a payload without a decodable average", () => {
    const kept: KeptTraces = { peerTraces: [], snapshotTraces: [] };
    normaliseSpectrum(
      { avg, peerTraces: [{ id: 2, name: "Kick", bands }, { name: 5, bands }, { name: "Bad", bands: "" }], snapshotTraces: [{ name: "A", avg }] },
      kept,
    );
    expect(kept.peerTraces.map((t) => [t.id, t.name, t.colour, t.bandsL])).toEqual([[2, "Kick", "#888888", null]]);
    const later = normaliseSpectrum({ avg }, kept)!;
    expect(later.peerTraces.map((t) => t.name)).toEqual(["Kick"]);
    expect(later.snapshotTraces.map((t) => t.name)).toEqual(["A"]);
    expect(normaliseSpectrum({ peerTraces: [] }, kept)).toBeNull();
    expect(kept.peerTraces).toEqual([]);
    expect(kept.snapshotTraces.length).toBe(1);
  });

  it("takes the peer list from inside the peers object", () => {
    const e = normaliseSpectrum({ avg, peers: { peers: [{ id: 3, name: "Vocal", colour: "#4FD1C5" }, { id: 4 }], refPeer: "Vocal" } }, { peerTraces: [], snapshotTraces: [] })!;
    expect(e.peers).toEqual([{ id: 3, name: "Vocal", colour: "#4FD1C5" }]);
  });

  it("normalises the snapshot status and its entries", () => {
    const s = normaliseSnapshots({ list: [{ name: "Ref", lufsI: null, truePeak: "x", created: 5 }, { created: "x" }], capturing: 1, progress: 0.5 });
    expect(s.list).toEqual([{ name: "Ref", created: "", lufsI: -100, lufsS: -100, lra: 0, truePeak: 0, corr: 0, rms: 0, peak: 0, source: "" }]);
    expect([s.capturing, s.progress, s.active]).toEqual([true, 0.5, ""]);
    expect(normaliseSnapshots("x")).toEqual({ list: [], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "" });
  });

  it("normalises the peers reply", () => {
    expect(normalisePeersInfo(true)).toBeNull();
    expect(normalisePeersInfo({ peers: [] })).toEqual({ self: { id: 0, name: "Orvelline", colour: "#888888" }, peers: [], refPeer: "" });
    expect(normalisePeersInfo({ self: { id: 1, name: "Bass", colour: "#112233" }, refPeer: "Kick" })!.self.name).toBe("Bass");
  });
});
