import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The plug-in stands in through the bridge: Live commands are answered by
// type, and every native call is recorded.
const bridge = vi.hoisted(() => ({
  commands: {} as Record<string, (params: Record<string, unknown>) => unknown>,
  calls: [] as { name: string; args: Record<string, unknown> }[],
}));
vi.mock("../backend/bridge", () => ({
  hasBackend: () => true,
  juceModule: async () => ({}),
  callNative: async (name: string, args: Record<string, unknown>) => {
    bridge.calls.push({ name, args });
    if (name !== "orvellineLive" || args.action !== "command") return true;
    const answer = bridge.commands[args.type as string];
    if (answer === undefined) return { ok: false, rttMs: 0, error: `Unknown command: ${args.type}`, result: null };
    const result = answer((args.params ?? {}) as Record<string, unknown>);
    return result instanceof Error ? { ok: false, rttMs: 1, error: result.message, result: null } : { ok: true, rttMs: 1, error: "", result };
  },
}));

import type { EqAudit, EqAuditTrack, EqBand, RoutingDevice } from "../backend/backend";
import * as sample from "../backend/backendSamples";
import {
  auditEq,
  filterItem,
  highPassText,
  returnEqText,
  returnsNote,
  zoneChanges,
  zoneChangesText,
  type ReturnEq,
} from "./eqAudit";
import { addReturnEq, bypassChain, EqAdvice, putBackFailedText, restoreChain, type BypassRecord, type EqAdviceMoves } from "./eqMoves";
import { spectrumStore } from "../backend/stores";
import { spectrumFrame } from "../backend/testFrames";

beforeEach(() => {
  bridge.commands = {};
  bridge.calls = [];
  spectrumStore.set(null);
});
afterEach(() => vi.useRealTimers());

const commandsSent = () =>
  bridge.calls.filter((c) => c.name === "orvellineLive").map((c) => ({ type: c.args.type, params: c.args.params }));
const traces = () => bridge.calls.filter((c) => c.name === "orvellineDebug").map((c) => c.args.line);

const band = (b: number, type: string, hz: number, on = true): EqBand => ({ band: b, on, type, hz, gain: 0 });
const eq = (index: number, bands: EqBand[], active = true) => ({ index, name: "EQ Eight", active, bands });
const dev = (index: number, name: string, kind: RoutingDevice["kind"] = ""): RoutingDevice => ({ index, name, className: name, kind });
const track = (name: string, eqs: EqAuditTrack["eqs"] = [], index = 0): EqAuditTrack => ({ index, kind: "track", name, devices: [], eqs });
const ret = (index: number, name: string, devices: RoutingDevice[], eqs: EqAuditTrack["eqs"] = []): EqAuditTrack => ({
  index,
  kind: "return",
  name,
  devices,
  eqs,
});
const lowCut = (hz: number) => [eq(0, [band(1, "Low Cut 48", hz)])];

describe("auditEq and its sentences", () => {
  it.each<[string, EqAuditTrack[], string]>([
    [
      "4 of 6 tracks with a low cut is most of the set",
      [track("Pad", lowCut(120)), track("Keys", lowCut(90)), track("Vox", lowCut(100.4)), track("Gtr", lowCut(80)), track("Bass"), track("Kick")],
      "High-pass on 4 of 6 tracks: Pad 120 Hz, Keys 90 Hz, Vox 100 Hz, and Gtr 80 Hz. That is most of the set: if you cannot hear a problem there is not one, and a bell cut on the real culprit keeps the weight.",
    ],
    ["2 of 3 is not", [track("Pad", lowCut(120)), track("Keys", lowCut(90)), track("Vox")], "High-pass on 2 of 3 tracks: Pad 120 Hz and Keys 90 Hz."],
    [
      "BD Loop is a low source, Abduct is not",
      [track("BD Loop", lowCut(40)), track("Abduct", lowCut(150)), track("Pads"), track("Vox"), track("Gtr")],
      "High-pass on 2 of 5 tracks: BD Loop 40 Hz and Abduct 150 Hz. On BD Loop a low shelf does the same job without the phase shift above the cut.",
    ],
    [
      "switched-off bands and EQs do not count; the highest cut of a track does",
      [
        track("Sub 808", [eq(0, [band(1, "High Pass", 30), band(2, "LowCut 12", 45), band(3, "Low Cut 48", 300, false)])]),
        track("Pad", [eq(0, [band(1, "Low Cut 12", 200)], false)]),
      ],
      "High-pass on 1 of 2 tracks: Sub 808 45 Hz. On Sub 808 a low shelf does the same job without the phase shift above the cut.",
    ],
    [
      "none",
      [track("Pad"), track("Kick", [eq(0, [band(8, "High Cut 12", 9000)])])],
      "No high-pass filters on the tracks. Good: cut the low end where you can hear it, not where it looks messy.",
    ],
  ])("%s", (_, tracks, text) => expect(highPassText(auditEq({ tracks, returns: [] }))).toBe(text));

  it("reads each return that carries a reverb or delay, from its first such device", () => {
    const audit: EqAudit = {
      tracks: [],
      returns: [
        ret(0, "A Plate", [dev(0, "Reverb", "reverb")], [eq(1, [band(8, "High Cut 12", 6000)], false)]),
        ret(1, "B Room", [dev(0, "EQ Eight"), dev(1, "Echo", "delay"), dev(2, "Reverb", "reverb")], [
          eq(0, [band(1, "Low Cut 48", 150), band(2, "High Pass", 250), band(7, "High Cut 48", 9000), band(8, "Low Pass", 800)]),
        ]),
        ret(2, "C Glue", [dev(0, "Glue Compressor")]),
        ret(3, "D Hall", [dev(0, "Hybrid Reverb", "reverb")], [eq(1, [band(4, "Bell", 400)])]),
      ],
    };
    const a = auditEq(audit);
    // A switched-off EQ Eight counts as none; a return without an effect is left out.
    expect(a.returns).toEqual([
      { index: 0, name: "A Plate", kind: "reverb", effectIndex: 0, hasEq: false, lowCutHz: null, highCutHz: null },
      { index: 1, name: "B Room", kind: "delay", effectIndex: 1, hasEq: true, lowCutHz: 250, highCutHz: 800 },
      { index: 3, name: "D Hall", kind: "reverb", effectIndex: 0, hasEq: true, lowCutHz: null, highCutHz: null },
    ]);
    expect(a.returns.map((r) => (r.hasEq ? returnEqText(r) : "-"))).toEqual(["-", "EQ'd, low cut 250 Hz, high cut 800 Hz", "EQ'd, no low cut, no high cut"]);
    expect(returnsNote(a.returns)).toEqual({
      text: "Reverb picks up everything: the mud, the boxiness, the sibilance, then spreads it across the mix. An EQ on the return fixes the space itself.",
      bad: true,
    });
    expect(returnsNote(a.returns.slice(1))).toEqual({
      text: "D Hall: no high cut. Rolling the top off a return pushes it further back, the cheapest depth there is.",
      bad: false,
    });
  });

  it.each([
    [6000, "EQ'd, low cut 200 Hz, high cut 6.0 kHz"],
    [800, "EQ'd, low cut 200 Hz, high cut 800 Hz"],
    [999.6, "EQ'd, low cut 200 Hz, high cut 1000 Hz"],
    [12345, "EQ'd, low cut 200 Hz, high cut 12.3 kHz"],
  ])("a high cut at %d Hz", (hz, text) => {
    const r: ReturnEq = { index: 0, name: "A", kind: "reverb", effectIndex: 0, hasEq: true, lowCutHz: 199.6, highCutHz: hz };
    expect(returnEqText(r)).toBe(text);
  });
});

describe("filter-type items", () => {
  const live = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12", "High Cut 48"];
  it.each<[string, string[], "lowCut12" | "bell" | "highCut12", number]>([
    // A 12 dB cut wins over the 48 dB one listed before it.
    ["Live's list, low cut 12", live, "lowCut12", 1],
    ["Live's list, bell", live, "bell", 3],
    ["Live's list, high cut 12", live, "highCut12", 6],
    ["12 dB named before low", ["Bell", "12 dB/oct low", "48 dB/oct low"], "lowCut12", 1],
    ["12 dB named before high", ["24 dB high", "12dB high"], "highCut12", 1],
    ["only another slope", ["Bell", "lowcut 48"], "lowCut12", 1],
    ["only another slope, first match", ["lowcut 48", "Bell"], "lowCut12", 0],
    ["case ignored", ["notch", "BELL"], "bell", 1],
    ["nothing matches: fallback", ["A", "B"], "lowCut12", 1],
    ["nothing matches: bell fallback", [], "bell", 3],
    ["nothing matches: high cut fallback", ["Low Cut 12"], "highCut12", 6],
  ])("%s", (_, items, wanted, index) => expect(filterItem(items, wanted)).toBe(index));
});

describe("zone changes", () => {
  const SR = 48000;
  const BLOCK = 2048;
  // A trace at a level per zone (Sub, Bass, Low-mid, Mid, Presence, Air) and
  // -140 above 20 kHz.
  const trace = (levels: number[]) => {
    const edges = [20, 60, 250, 500, 2000, 6000, 20000];
    return Float32Array.from({ length: BLOCK / 2 + 1 }, (_, k) => {
      const f = (k * SR) / BLOCK;
      const z = edges.findIndex((e, i) => i < 6 && f >= e && f < edges[i + 1]);
      return z < 0 ? -140 : levels[z];
    });
  };
  it.each<[string, number[], number[], string]>([
    ["nothing moved", [-30, -30, -30, -30, -30, -30], [-30, -30.5, -29, -31.4, -30, -30], "the spectrum barely moved: the chain is not doing much tonally."],
    ["1.6 dB is kept, 1.4 not", [-30, -30, -30, -30, -30, -30], [-30, -28.4, -31.4, -30, -30, -30], "bass +1.6 dB raw against processed."],
    [
      "largest first, the zone order on ties",
      [-30, -30, -30, -30, -30, -30],
      [-28, -36, -30, -32, -30, -26],
      "bass -6.0 dB, air +4.0 dB, sub +2.0 dB, mid -2.0 dB raw against processed.",
    ],
    ["a zone below -90 before is left out", [-95, -91, -89, -30, -30, -30], [-70, -70, -87, -30, -30, -30], "low-mid +2.0 dB raw against processed."],
  ])("%s", (_, before, after, text) => expect(zoneChangesText(zoneChanges(trace(before), trace(after), SR, BLOCK))).toBe(text));
});

// ---------------------------------------------------------------------------
// The moves in Live

const returnEntry: ReturnEq = { index: 2, name: "C Slap", kind: "delay", effectIndex: 0, hasEq: false, lowCutHz: null, highCutHz: null };

describe("addReturnEq", () => {
  it("loads after the effect, then sets each band by parameter name", async () => {
    bridge.commands.load_device = () => ({ device_index: 1 });
    bridge.commands.get_device_parameters = () => ({ parameters: sample.eqEightParameters() });
    bridge.commands.set_device_parameter = () => ({ display: "" });
    const text = await addReturnEq(returnEntry);
    expect(text).toBe(
      "Added an EQ Eight after the delay on C Slap: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz. Switch it off in Live if you prefer the return as it was.",
    );
    const at = { return_index: 2, device_index: 1 };
    // The sample lists four parameters per band after "Device On" (index 0).
    const p = (bandNo: number, k: number) => 1 + (bandNo - 1) * 4 + k;
    expect(commandsSent()).toEqual([
      { type: "load_device", params: { return_index: 2, name: "EQ Eight", before_device_index: 1 } },
      { type: "get_device_parameters", params: at },
      ...[
        [p(1, 0), 1],
        [p(1, 1), 1],
        [p(1, 2), 200, 200],
        [p(2, 0), 1],
        [p(2, 1), 3],
        [p(2, 2), 350, 350],
        [p(2, 3), -3],
        [p(8, 0), 1],
        [p(8, 1), 6],
        [p(8, 2), 6000, 6000],
      ].map(([parameter, value, display]) => ({
        type: "set_device_parameter",
        params: { ...at, parameter, value, ...(display === undefined ? {} : { target_display: display }) },
      })),
    ]);
    expect(traces()).toEqual([`return eq: ${text}`]);
  });

  it.each<[string, Record<string, (p: Record<string, unknown>) => unknown>, string, number]>([
    ["Live refuses the load", { load_device: () => new Error("Track index out of range") }, "Track index out of range", 1],
    ["no device index comes back", { load_device: () => ({}) }, "Live did not load an EQ Eight on C Slap.", 1],
    ["the parameters cannot be read", { load_device: () => ({ device_index: 1 }), get_device_parameters: () => new Error("x") }, "Could not read the new EQ Eight.", 2],
    [
      "a parameter is missing: what was set stays set",
      {
        load_device: () => ({ device_index: 1 }),
        get_device_parameters: () => ({ parameters: sample.eqEightParameters().filter((p) => p.name !== "2 Gain A") }),
        set_device_parameter: () => ({}),
      },
      "This EQ Eight has no parameter called 2 Gain A.",
      8,
    ],
    [
      "a setting fails",
      {
        load_device: () => ({ device_index: 1 }),
        get_device_parameters: () => ({ parameters: sample.eqEightParameters() }),
        set_device_parameter: (p) => (p.value === 350 ? new Error("Parameter is not enabled") : {}),
      },
      "Parameter is not enabled",
      8,
    ],
  ])("%s", async (_, commands, message, sent) => {
    bridge.commands = commands;
    await expect(addReturnEq(returnEntry)).rejects.toThrow(message);
    expect(commandsSent().length).toBe(sent);
    expect(traces()).toEqual([]);
  });
});

describe("bypassChain and restoreChain", () => {
  const d = (index: number, name: string, active = true, orvelline = false) => ({ index, name, class_name: name, active, orvelline });
  const tracks = () => ({
    tracks: [
      { index: 0, name: "Kick", devices: [d(0, "Drum Rack"), d(1, "Orvelline", true, true)] },
      { index: 1, name: "Bass", devices: [d(0, "Operator"), d(1, "Saturator"), d(2, "Compressor", false), d(3, "Orvelline", true, true), d(4, "Utility")] },
      { index: 2, name: "Pads", devices: [d(0, "Orvelline", true, true), d(1, "Compressor", false)] },
      { index: 3, name: "Bass", devices: [d(0, "EQ Eight")] },
    ],
    returns: [],
    master: { index: -1, name: "Main", devices: [d(0, "Glue"), d(1, "Limiter")] },
  });
  const spectrum = (level: number) => spectrumStore.set(spectrumFrame(1025, 2048, { avg: new Float32Array(1025).fill(level) }));

  it("switches off the active devices before the instance, waits and keeps both traces", async () => {
    vi.useFakeTimers();
    spectrum(-40);
    bridge.commands.get_tracks = tracks;
    bridge.commands.set_devices_enabled = (p) => ({ track: "Bass", enabled: p.enabled, previous: [] });
    const pending = bypassChain("Bass", 2500);
    await vi.advanceTimersByTimeAsync(10);
    spectrum(-37);
    await vi.advanceTimersByTimeAsync(2500);
    const record = await pending;
    expect({ ...record, before: record.before[5], after: record.after?.[5] }).toEqual({
      trackIndex: 1,
      trackName: "Bass",
      devices: [0, 1],
      before: -40,
      after: -37,
      sampleRate: 48000,
      block: 2048,
    });
    expect(zoneChanges(record.before, record.after!, 48000, 2048).map((c) => c.delta.toFixed(1))).toEqual(Array(6).fill("3.0"));
    await restoreChain(record, false);
    await restoreChain(record, true);
    expect(commandsSent()).toEqual([
      { type: "get_tracks", params: {} },
      { type: "set_devices_enabled", params: { track_index: 1, devices: [0, 1], enabled: false } },
      { type: "set_devices_enabled", params: { track_index: 1, devices: [0, 1], enabled: true } },
    ]);
    expect(traces()).toEqual(["bypass chain on Bass: devices 0,1 off", "bypass chain on Bass: put back", "bypass chain on Bass: kept off"]);
  });

  it("on the master (no instance there) every active device goes off", async () => {
    spectrum(-40);
    bridge.commands.get_tracks = tracks;
    bridge.commands.set_devices_enabled = () => ({ previous: [] });
    const record = await bypassChain("Main", 0);
    expect([record.trackIndex, record.devices]).toEqual([-1, [0, 1]]);
  });

  it.each<[string, string, boolean, Record<string, (p: Record<string, unknown>) => unknown>, string]>([
    ["no spectrum yet", "Bass", false, { get_tracks: tracks }, "No spectrum yet; play something first."],
    ["Live fails", "Bass", true, { get_tracks: () => new Error("Live is not answering on port 9878.") }, "Live is not answering on port 9878."],
    [
      "no track has the name (names are matched exactly)",
      "bass",
      true,
      { get_tracks: tracks },
      'No Live track is called "bass". Name this instance after its track first (Live pill, Find my track).',
    ],
    [
      "only the instance and a switched-off compressor",
      "Pads",
      true,
      { get_tracks: tracks },
      "Nothing is switched on before Orvelline on Pads: the track is already raw.",
    ],
    ["Live does not switch them off", "Kick", true, { get_tracks: tracks, set_devices_enabled: () => new Error("x") }, "Live did not switch the devices off."],
  ])("%s", async (_, name, withSpectrum, commands, message) => {
    if (withSpectrum) spectrum(-40);
    bridge.commands = commands;
    await expect(bypassChain(name, 0)).rejects.toThrow(message);
    // Nothing changed in Live: only the last case got as far as asking.
    expect(commandsSent().filter((c) => c.type === "set_devices_enabled").length).toBe(name === "Kick" ? 1 : 0);
    expect(traces()).toEqual([]);
  });

  it("a put back that Live does not confirm is an error, not a success", async () => {
    bridge.commands.set_devices_enabled = () => new Error("Live is not answering on port 9878.");
    const record: BypassRecord = { trackIndex: 1, trackName: "Bass", devices: [0], before: new Float32Array(4), after: null, sampleRate: 48000, block: 8 };
    await expect(restoreChain(record, false)).rejects.toThrow(putBackFailedText);
    expect(traces()).toEqual([]);
  });
});

// ---------------------------------------------------------------------------
// The view's state over time

describe("EqAdvice", () => {
  const audited = auditEq(sample.eqAudit());
  const record: BypassRecord = { trackIndex: 1, trackName: "Bass", devices: [0], before: new Float32Array(4), after: null, sampleRate: 48000, block: 8 };
  const moves = (over: Partial<EqAdviceMoves> = {}): EqAdviceMoves & { audits: number } => {
    const m = {
      audits: 0,
      audit: async () => {
        m.audits += 1;
        return audited;
      },
      addEq: async () => "added",
      bypass: async () => record,
      restore: async () => {},
      ...over,
    };
    return m;
  };

  it("audits at once and every 10 s while connected, and forgets the audit when not", async () => {
    vi.useFakeTimers();
    const m = moves();
    const a = new EqAdvice(m);
    a.follow(true, 10000);
    await vi.advanceTimersByTimeAsync(0);
    expect([m.audits, a.store.get().audit]).toEqual([1, audited]);
    await vi.advanceTimersByTimeAsync(29999);
    expect(m.audits).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.audits).toBe(4);
    a.follow(false, 10000);
    expect(a.store.get().audit).toBeNull();
    await vi.advanceTimersByTimeAsync(60000);
    expect(m.audits).toBe(4);
  });

  it("drops an audit that arrives after polling stopped, and keeps the shown one on a null answer", async () => {
    vi.useFakeTimers();
    let answer: (v: typeof audited | null) => void = () => {};
    const m = moves({ audit: () => new Promise((resolve) => (answer = resolve)) });
    const a = new EqAdvice(m);
    a.follow(true, 10000);
    a.follow(false, 10000);
    answer(audited);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.store.get().audit).toBeNull();
    a.follow(true, 10000);
    answer(audited);
    await vi.advanceTimersByTimeAsync(10000);
    answer(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(a.store.get().audit).toBe(audited);
    a.dispose();
  });

  it("Add EQ marks the return, shows the outcome for 12 s and audits again", async () => {
    vi.useFakeTimers();
    let finish: (t: string) => void = () => {};
    const m = moves({ addEq: () => new Promise((resolve) => (finish = resolve)) });
    const a = new EqAdvice(m);
    const adding = a.addEq(returnEntry);
    expect(a.store.get().adding).toBe("C Slap");
    void a.addEq({ ...returnEntry, name: "A Plate" });
    finish("added");
    await adding;
    expect([a.store.get().adding, a.store.get().message, m.audits]).toEqual(["", "added", 1]);
    await vi.advanceTimersByTimeAsync(11999);
    expect(a.store.get().message).toBe("added");
    await vi.advanceTimersByTimeAsync(1);
    expect(a.store.get().message).toBe("");
    const again = a.addEq(returnEntry);
    finish("added again");
    await again;
    expect([a.store.get().message, m.audits]).toEqual(["added again", 2]);

    const failing = new EqAdvice(moves({ addEq: async () => Promise.reject(new Error("Could not read the new EQ Eight.")) }));
    await failing.addEq(returnEntry);
    expect(failing.store.get().message).toBe("Could not read the new EQ Eight.");
  });

  it("a bypass hands Before to the spectrum; its notes go back to idle after 6 s", async () => {
    vi.useFakeTimers();
    const ghosts: Float32Array[] = [];
    const a = new EqAdvice(moves());
    await a.bypass("Bass", (g) => ghosts.push(g));
    expect(ghosts).toEqual([record.before]);
    expect(a.store.get().bypass).toEqual({
      status: "done",
      record,
      text: "the spectrum barely moved: the chain is not doing much tonally.",
      changes: 0,
    });
    await a.restore(true);
    expect(a.store.get().bypass).toEqual({
      status: "note",
      text: "Chain left off on Bass. The dashed Before trace stays on the spectrum until you clear it.",
    });
    await vi.advanceTimersByTimeAsync(5999);
    expect(a.store.get().bypass.status).toBe("note");
    await vi.advanceTimersByTimeAsync(1);
    expect(a.store.get().bypass).toEqual({ status: "idle" });

    await a.bypass("Bass", () => {});
    await a.restore(false);
    expect(a.store.get().bypass).toEqual({ status: "note", text: "Chain put back." });

    const refused = new EqAdvice(moves({ bypass: async () => Promise.reject(new Error("No spectrum yet; play something first.")) }));
    await refused.bypass("Bass", () => {});
    expect(refused.store.get().bypass).toEqual({ status: "note", text: "No spectrum yet; play something first." });
    await vi.advanceTimersByTimeAsync(6000);
    expect(refused.store.get().bypass).toEqual({ status: "idle" });
    expect(traces()).toEqual(["bypass chain start", "bypass chain start", "bypass chain start"]);
  });

  it("Keep it off or Put back goes to Live once however often it is clicked, and a bypass starts once", async () => {
    const restores: boolean[] = [];
    let done: () => void = () => {};
    const bypasses: string[] = [];
    const a = new EqAdvice(
      moves({
        bypass: async (name) => {
          bypasses.push(name);
          return record;
        },
        restore: (_r, keep) => {
          restores.push(keep);
          return new Promise<void>((resolve) => (done = resolve));
        },
      }),
    );
    await Promise.all([a.bypass("Bass", () => {}), a.bypass("Bass", () => {})]);
    expect(bypasses).toEqual(["Bass"]);
    const first = a.restore(false);
    expect(a.store.get().bypass).toEqual({ status: "restoring", record, text: "the spectrum barely moved: the chain is not doing much tonally.", keep: false });
    await a.restore(false);
    await a.restore(true);
    done();
    await first;
    expect(restores).toEqual([false]);
    expect(a.store.get().bypass).toEqual({ status: "note", text: "Chain put back." });
  });
});
