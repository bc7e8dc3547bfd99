import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The bridge stands in for the plug-in: whether there is a backend, whether
// the JUCE module loaded, and what the native answers.
const bridge = vi.hoisted(() => ({
  backend: false,
  module: true,
  reply: undefined as unknown,
  reject: null as unknown,
  calls: [] as { name: string; args: unknown[] }[],
}));
vi.mock("./bridge", () => ({
  hasBackend: () => bridge.backend,
  juceModule: async () => (bridge.module ? {} : null),
  callNative: async (name: string, ...args: unknown[]) => {
    bridge.calls.push({ name, args });
    if (bridge.reject !== null) throw bridge.reject;
    return bridge.reply;
  },
}));

import * as b from "./backend";

beforeEach(() => {
  bridge.backend = true;
  bridge.module = true;
  bridge.reply = undefined;
  bridge.reject = null;
  bridge.calls = [];
});
afterEach(() => vi.useRealTimers());

const ok = (result: unknown) => ({ ok: true, rttMs: 3, error: "", result });

// Every wrapper, called with typical arguments.
const wrappers: Record<string, () => Promise<unknown>> = {
  getPeers: () => b.getPeers(),
  setPeerReference: () => b.setPeerReference("Kick"),
  setSnapshotReference: () => b.setSnapshotReference("Ref 1"),
  nameInstance: () => b.nameInstance("Bass"),
  snapshotCapture: () => b.snapshotCapture("Ref 1", { kind: "seconds" }),
  snapshotDelete: () => b.snapshotDelete("Ref 1"),
  snapshotRename: () => b.snapshotRename("Ref 1", "Ref 2"),
  getInfo: () => b.getInfo(),
  liveStatus: () => b.liveStatus(),
  livePing: () => b.livePing(),
  installLiveScript: () => b.installLiveScript("/x"),
  setLivePort: () => b.setLivePort(9000),
  testLiveLink: () => b.testLiveLink(),
  liveRequest: () => b.liveRequest("get_tracks"),
  findMyTrack: () => b.findMyTrack(),
  startExperiment: () => b.startExperiment("cut", 80),
  resolveExperiment: () => b.resolveExperiment(true),
  simReferenceNames: () => b.simReferenceNames(),
  getRouting: () => b.getRouting(),
  getEqAudit: () => b.getEqAudit(),
  setDevicesEnabled: () => b.setDevicesEnabled({ track_index: 1 }, [0, 1], false),
  loadDevice: () => b.loadDevice({ track_index: 1, name: "EQ Eight", before_device_index: 2 }),
  getDeviceParameters: () => b.getDeviceParameters({ track_index: 1, device_index: 1 }),
  setDeviceParameter: () => b.setDeviceParameter({ track_index: 1, device_index: 1, parameter: 3, value: 0.5 }),
  saveDebugReport: () => b.saveDebugReport({ view: "scope" }),
};

// What each answers when its call fails (rejected, missing module, or a reply
// that is not an object). The two that throw are listed apart.
const throwing = { loadDevice: b.loadDeviceFailed, setDeviceParameter: b.setParameterFailed } as Record<string, string>;
const failedAnswer = (name: string, error: string): unknown => {
  if (name === "simReferenceNames") return [];
  if (name === "snapshotCapture") return { error };
  if (name === "saveDebugReport") return { ok: false, dir: "", files: [], screenshot: false, error };
  return null;
};

describe("inside the plug-in, a failed call", () => {
  it.each(Object.keys(wrappers))("%s: a rejected call answers the failure and does not throw", async (name) => {
    bridge.reject = new Error("Bridge closed");
    if (name in throwing) await expect(wrappers[name]()).rejects.toThrow(throwing[name]);
    else await expect(wrappers[name]()).resolves.toEqual(failedAnswer(name, "Bridge closed"));
  });

  it.each(Object.keys(wrappers))("%s: a missing JUCE module is a failure, never sample data", async (name) => {
    bridge.module = false;
    if (name in throwing) await expect(wrappers[name]()).rejects.toThrow(throwing[name]);
    else await expect(wrappers[name]()).resolves.toEqual(failedAnswer(name, b.moduleMissing));
    expect(bridge.calls).toEqual([]);
  });

  const notObjects: [string, unknown][] = [
    ["a text", "This build of Orvelline does not have the Ableton Live bridge yet."],
    ["true", true],
    ["a number", 3],
    ["an array", [1, 2]],
    ["nothing", undefined],
  ];
  it.each(Object.keys(wrappers).filter((n) => n !== "getInfo"))("%s: a reply that is not an object is a failure", async (name) => {
    for (const [, reply] of notObjects) {
      bridge.reply = reply;
      if (name in throwing) {
        await expect(wrappers[name]()).rejects.toThrow(throwing[name]);
        continue;
      }
      const got = await wrappers[name]();
      if (name === "snapshotCapture") expect(got).toEqual(typeof reply === "string" ? { error: reply } : null);
      else if (name === "saveDebugReport") expect(got).toEqual(failedAnswer(name, typeof reply === "string" ? reply : ""));
      else expect(got).toEqual(failedAnswer(name, ""));
    }
  });
});

describe("calls", () => {
  it.each<[string, () => Promise<unknown>, string, unknown[]]>([
    ["getPeers", () => b.getPeers(), "orvellineGetPeers", []],
    ["setPeerReference", () => b.setPeerReference("Kick"), "orvellineSetReference", [{ peer: "Kick" }]],
    ["setSnapshotReference", () => b.setSnapshotReference("R"), "orvellineSetReference", [{ snapshot: "R" }]],
    ["nameInstance", () => b.nameInstance("Bass"), "orvellineSetName", [{ name: "Bass" }]],
    ["capture by seconds", () => b.snapshotCapture("R", { kind: "seconds" }), "orvellineSnapshotCapture", [{ name: "R", seconds: 10 }]],
    ["capture 4 s", () => b.snapshotCapture("R", { kind: "seconds", seconds: 4 }), "orvellineSnapshotCapture", [{ name: "R", seconds: 4 }]],
    ["capture bars", () => b.snapshotCapture("R", { kind: "bars", from: 9, to: 17 }), "orvellineSnapshotCapture", [{ name: "R", fromBar: 9, toBar: 17 }]],
    ["capture loop", () => b.snapshotCapture("R", { kind: "loop" }), "orvellineSnapshotCapture", [{ name: "R", loop: true }]],
    ["snapshotDelete", () => b.snapshotDelete("R"), "orvellineSnapshotDelete", [{ name: "R" }]],
    ["snapshotRename", () => b.snapshotRename("R", "S"), "orvellineSnapshotRename", [{ name: "R", newName: "S" }]],
    ["simReferenceNames", () => b.simReferenceNames(), "orvellineSimSnapshots", []],
    ["liveStatus", () => b.liveStatus(), "orvellineLive", [{ action: "status" }]],
    ["livePing", () => b.livePing(), "orvellineLive", [{ action: "ping" }]],
    ["installLiveScript", () => b.installLiveScript("/s"), "orvellineLive", [{ action: "install", dir: "/s" }]],
    ["setLivePort", () => b.setLivePort(9001), "orvellineLive", [{ action: "setPort", port: 9001 }]],
    ["testLiveLink", () => b.testLiveLink(), "orvellineLive", [{ action: "test" }]],
    ["findMyTrack", () => b.findMyTrack(), "orvellineLive", [{ action: "findTrack" }]],
    ["startExperiment", () => b.startExperiment("polarity"), "orvellineLive", [{ action: "experiment", kind: "polarity", hz: 0 }]],
    ["resolveExperiment", () => b.resolveExperiment(false), "orvellineLive", [{ action: "experimentResolve", keep: false }]],
    ["liveRequest", () => b.liveRequest("get_tracks"), "orvellineLive", [{ action: "command", type: "get_tracks", params: {} }]],
    ["getRouting", () => b.getRouting(), "orvellineLive", [{ action: "command", type: "get_routing", params: {} }]],
    ["getEqAudit", () => b.getEqAudit(), "orvellineLive", [{ action: "command", type: "get_eq_audit", params: {} }]],
    [
      "setDevicesEnabled on a return",
      () => b.setDevicesEnabled({ return_index: 2 }, [0], true),
      "orvellineLive",
      [{ action: "command", type: "set_devices_enabled", params: { return_index: 2, devices: [0], enabled: true } }],
    ],
    [
      "setDeviceParameter with targetDisplay",
      () => b.setDeviceParameter({ track_index: 1, device_index: 2, parameter: 7, targetDisplay: 2500 }).catch(() => true),
      "orvellineLive",
      [{ action: "command", type: "set_device_parameter", params: { track_index: 1, device_index: 2, parameter: 7, target_display: 2500 } }],
    ],
    ["traceLine", async () => b.traceLine("scenario Off"), "orvellineDebug", [{ action: "trace", line: "scenario Off" }]],
    ["openFolder", async () => b.openFolder("/tmp/d"), "orvellineDebug", [{ action: "open", dir: "/tmp/d" }]],
  ])("%s sends exactly its arguments", async (_, call, name, args) => {
    await call();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.calls).toEqual([{ name, args }]);
  });

  it("sends targetDisplay only as target_display", async () => {
    bridge.reply = ok({});
    await b.setDeviceParameter({ parameter: 1, targetDisplay: 2500 });
    const params = (bridge.calls[0].args[0] as { params: Record<string, unknown> }).params;
    expect(Object.keys(params).sort()).toEqual(["parameter", "target_display"]);
  });
});

describe("good replies and fields of the wrong kind", () => {
  it("LiveStatus: defaults, port 9878, platform windows unless macos, install fields only when given", async () => {
    const table: [unknown, Partial<b.LiveStatus>][] = [
      [{}, { connected: false, status: "disconnected", port: 9878, platform: "windows", scriptDir: "" }],
      [{ platform: "linux", port: "9000", status: 5, connected: 1 }, { platform: "windows", port: 9878, status: "disconnected", connected: true }],
      [{ platform: "macos", port: 9001, liveVersion: "12.1", installed: true }, { platform: "macos", port: 9001, liveVersion: "12.1", installed: true }],
    ];
    for (const [reply, want] of table) {
      bridge.reply = reply;
      const s = await b.liveStatus();
      expect(s).toMatchObject(want);
      expect(s).not.toHaveProperty("installOk");
      expect(s).not.toHaveProperty("installError");
    }
    bridge.reply = { installOk: false, installError: "Could not create /x" };
    expect(await b.installLiveScript("/x")).toMatchObject({ installOk: false, installError: "Could not create /x" });
    bridge.reply = { installOk: "yes", installError: 3 };
    expect(await b.installLiveScript("/x")).not.toHaveProperty("installOk");
  });

  it("LiveTestResult: session, hello and tracks read; a failed step keeps its error", async () => {
    bridge.reply = {
      ok: true,
      rttMs: 12,
      error: "",
      hello: { live_version: "11.3" },
      session: { tempo: 98, signature_numerator: 3, signature_denominator: "8", is_playing: true },
      tracks: {
        tracks: [
          { index: 2, name: "Kick", colour: 5, type: "midi", devices: [{ index: 0, name: "Orvelline", class_name: "PluginDevice", active: false, orvelline: true }, "junk"] },
          { name: "Pads", type: 7, volume: "loud", devices: "none" },
        ],
        returns: "nothing",
        master: { index: -1, kind: "master", name: "Main", devices: [{ name: "Limiter" }] },
      },
    };
    const t = await b.testLiveLink();
    expect(t).toMatchObject({ ok: true, rttMs: 12, liveVersion: "11.3", tempo: 98, sigNum: 3, sigDen: 4, playing: true, returns: [] });
    expect(t?.tracks[0]).toEqual({
      index: 2, kind: "track", name: "Kick", colour: "#888888", muted: false, soloed: false, volume: 0, pan: 0, type: "midi",
      devices: [{ index: 0, name: "Orvelline", className: "PluginDevice", active: false, orvelline: true }],
    });
    expect(t?.tracks[1]).not.toHaveProperty("type");
    expect(t?.tracks[1].devices).toEqual([]);
    expect(t?.master?.devices).toEqual([{ index: 0, name: "Limiter", className: "", active: true, orvelline: false }]);
    bridge.reply = { ok: false, rttMs: 2500, error: "Live did not answer.", result: null };
    expect(await b.testLiveLink()).toMatchObject({ ok: false, error: "Live did not answer.", tracks: [], master: null, liveVersion: "" });
  });

  it("TrackMatchResult and ExperimentStatus take defaults for wrong kinds", async () => {
    bridge.reply = { ok: true, best: "Bass", confident: true, samples: 40, candidates: [{ name: "Bass", score: 0.8, index: 1 }, { name: 3, score: "x" }, 7] };
    expect(await b.findMyTrack()).toEqual({
      ok: true, best: "Bass", confident: true, samples: 40, error: "",
      candidates: [{ name: "Bass", score: 0.8 }, { name: "", score: 0 }],
    });
    bridge.reply = { ok: false, error: "Already looking." };
    expect(await b.findMyTrack()).toEqual({ ok: false, best: "", confident: false, samples: 0, candidates: [], error: "Already looking." });
    bridge.reply = { phase: 4, ok: true, kind: "cut", hz: "80", before: -2, after: null, delta: 1.5, beforeBands: [-1, "x", 2], afterBands: {}, detail: "d" };
    expect(await b.startExperiment("cut", 80)).toEqual({
      phase: "idle", ok: true, kind: "cut", hz: 0, before: -2, after: 0, delta: 1.5, beforeBands: [-1, 0, 2], afterBands: [], detail: "d", error: "",
    });
  });

  it("snapshot calls: a status object is normalised, true gives null, a text hands its sentence on", async () => {
    bridge.reply = { list: [{ name: "Ref 1", lufsI: -9 }, { name: 4 }], active: "Ref 1", capturing: "yes" };
    const s = await b.snapshotDelete("Ref 2");
    expect(s?.list.map((e) => e.name)).toEqual(["Ref 1"]);
    expect(s).toMatchObject({ active: "Ref 1", capturing: true, wanted: "" });
    bridge.reply = true;
    expect(await b.snapshotCapture("R", { kind: "seconds" })).toBeNull();
    bridge.reply = "Live has no loop set.";
    const refused = await b.snapshotCapture("R", { kind: "loop" });
    expect(refused).toEqual({ error: "Live has no loop set." });
    expect(b.isCaptureRefused(refused)).toBe(true);
    expect(b.isCaptureRefused(s)).toBe(false);
    bridge.reply = "This build of Orvelline does not have deleting snapshots yet.";
    expect(await b.snapshotDelete("R")).toBeNull();
    bridge.reply = { names: ["Sim A", 5], snapshots: {} };
    expect(await b.simReferenceNames()).toEqual(["Sim A", "5"]);
    bridge.reply = { names: "Sim A" };
    expect(await b.simReferenceNames()).toEqual([]);
  });

  it("getRouting: a result that is not an object gives null, no master gives master null", async () => {
    for (const reply of [ok("tracks"), ok(null), ok([1]), { ok: false, error: "x", result: {} }])
      expect(await ((bridge.reply = reply), b.getRouting())).toBeNull();
    bridge.reply = ok({
      tracks: [{ index: 0, name: "Kick", sends: [{ index: 0, name: "A Plate", value: 0.2 }, 3], devices: [{ index: 1, name: "Verb", class_name: "Reverb", kind: "reverb" }, { name: "X", kind: "chorus" }] }],
      returns: [{ index: 0, kind: "return", name: "A Plate", colour: "#fff", muted: true }],
    });
    const r = await b.getRouting();
    expect(r?.master).toBeNull();
    expect(r?.tracks[0]).toEqual({
      index: 0, kind: "track", name: "Kick", colour: "#888", muted: false,
      sends: [{ index: 0, name: "A Plate", value: 0.2 }],
      devices: [{ index: 1, name: "Verb", className: "Reverb", kind: "reverb" }, { index: 0, name: "X", className: "", kind: "" }],
    });
    expect(r?.returns[0]).toMatchObject({ kind: "return", colour: "#fff", muted: true, sends: [], devices: [] });
  });

  it("getEqAudit: className from class_name, else className; bands normalised", async () => {
    bridge.reply = ok({
      tracks: [{ index: 1, kind: "group", name: "Bass", devices: [{ index: 0, name: "EQ Eight", className: "Eq8" }], eqs: [{ index: 0, name: "EQ Eight", active: false, bands: [{ band: 1, on: true, type: "Low Cut 48", hz: 30, gain: "0" }] }] }],
      returns: [{ index: 0, kind: "return", name: "A", devices: [{ class_name: "Reverb", className: "Other" }], eqs: "none" }],
    });
    const a = await b.getEqAudit();
    expect(a?.tracks[0]).toEqual({
      index: 1, kind: "track", name: "Bass",
      devices: [{ index: 0, name: "EQ Eight", className: "Eq8", kind: "" }],
      eqs: [{ index: 0, name: "EQ Eight", active: false, bands: [{ band: 1, on: true, type: "Low Cut 48", hz: 30, gain: 0 }] }],
    });
    expect(a?.returns[0]).toMatchObject({ kind: "return", devices: [{ className: "Reverb" }], eqs: [] });
  });

  it("device commands: previous states, device index, parameters", async () => {
    bridge.reply = ok({ track: "Bass", enabled: false, previous: [{ index: 0, enabled: true }, { index: 1, enabled: 0 }, "x"] });
    expect(await b.setDevicesEnabled({ track_index: 1 }, [0, 1], false)).toEqual([{ index: 0, enabled: true }, { index: 1, enabled: false }]);
    bridge.reply = ok({ track: "Bass", device_index: 2 });
    expect(await b.loadDevice({ name: "EQ Eight" })).toEqual({ deviceIndex: 2 });
    bridge.reply = ok({ track: "Bass" });
    expect(await b.loadDevice({ name: "EQ Eight" })).toEqual({ deviceIndex: -1 });
    bridge.reply = ok({ parameters: [{ index: 4, name: "1 Gain A", value: -3, min: -15, max: 15, quantized: false, enabled: true, display: "-3.00 dB" }, { name: "2 Filter On A", items: ["Off", "On"], value: "1" }] });
    expect(await b.getDeviceParameters({})).toEqual([
      { index: 4, name: "1 Gain A", value: -3, min: -15, max: 15, quantized: false, enabled: true, display: "-3.00 dB", items: [] },
      { index: 0, name: "2 Filter On A", value: 0, min: 0, max: 1, quantized: false, enabled: true, display: "", items: ["Off", "On"] },
    ]);
    bridge.reply = ok({ parameters: "none" });
    expect(await b.getDeviceParameters({})).toEqual([]);
    bridge.reply = ok({ value: 1 });
    await expect(b.setDeviceParameter({ parameter: 1, value: 1 })).resolves.toBe(true);
  });

  it("loadDevice and setDeviceParameter throw the reply's error, else their sentence", async () => {
    const table: [unknown, string, string][] = [
      [{ ok: false, error: "No track 9." }, "No track 9.", "No track 9."],
      [{ ok: false }, b.loadDeviceFailed, b.setParameterFailed],
      [{ ok: true, result: "done" }, b.loadDeviceFailed, b.setParameterFailed],
    ];
    for (const [reply, load, set] of table) {
      bridge.reply = reply;
      await expect(b.loadDevice({})).rejects.toThrow(load);
      await expect(b.setDeviceParameter({})).rejects.toThrow(set);
    }
  });

  it("liveRequest passes the result on and fills rttMs and error", async () => {
    bridge.reply = { ok: true, result: [1, 2] };
    expect(await b.liveRequest("get_tracks")).toEqual({ ok: true, rttMs: 0, error: "", result: [1, 2] });
  });

  it("saveDebugReport reads the report; a thrown text becomes its error", async () => {
    bridge.reply = { ok: true, dir: "/d", files: ["state.json", 3], screenshot: 0, error: 5 };
    expect(await b.saveDebugReport({})).toEqual({ ok: true, dir: "/d", files: ["state.json", "3"], screenshot: false, error: "" });
    bridge.reject = "The page state is too large.";
    expect(await b.saveDebugReport({})).toEqual({ ok: false, dir: "", files: [], screenshot: false, error: "The page state is too large." });
  });
});

describe("the browser preview", () => {
  beforeEach(() => {
    bridge.backend = false;
    vi.useFakeTimers();
  });

  it.each(Object.keys(wrappers).filter((n) => n !== "findMyTrack" && n !== "startExperiment"))("%s answers at once", async (name) => {
    let done = false;
    void wrappers[name]().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(bridge.calls).toEqual([]);
  });

  it.each<[string, () => Promise<unknown>, number, unknown]>([
    ["findMyTrack", () => b.findMyTrack(), 1200, { ok: true, best: "Bass", confident: true, samples: 32 }],
    ["startExperiment polarity", () => b.startExperiment("polarity"), 2500, { phase: "done", ok: true, before: -3.2, after: 1.4, delta: 4.6, detail: "Polarity flipped on this instance." }],
    ["startExperiment cut", () => b.startExperiment("cut", 79.6), 2500, { before: -3.2, after: -0.6, delta: 2.6, detail: "Band 8 of the EQ Eight on Bass: bell, -4 dB at 80 Hz." }],
  ])("%s answers after its delay", async (_, call, ms, want) => {
    let got: unknown;
    void call().then((r) => (got = r));
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(got).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(got).toMatchObject(want as object);
  });

  it("answers with the table's samples", async () => {
    vi.useRealTimers();
    expect(await b.getPeers()).toBeNull();
    expect(await b.snapshotCapture("R", { kind: "seconds" })).toBeNull();
    expect(await b.getInfo()).toBeNull();
    expect(await b.liveStatus()).toMatchObject({ connected: true, status: "connected", liveVersion: "12.1", installed: true, port: 9878, platform: "windows" });
    expect(await b.installLiveScript("/x")).toMatchObject({ installOk: true, installError: "" });
    expect(await b.setLivePort(9100)).toMatchObject({ port: 9100 });
    const t = await b.testLiveLink();
    expect(t).toMatchObject({ ok: true, rttMs: 7, liveVersion: "12.1.5", tempo: 124, sigNum: 4, sigDen: 4, playing: true });
    expect(t?.tracks.map((x) => x.name)).toEqual(["Kick", "Bass", "Pads", "Vocal"]);
    expect(t?.returns.map((x) => x.name)).toEqual(["A Reverb"]);
    expect(t?.master?.devices.map((d) => d.name)).toEqual(["Orvelline", "Limiter"]);
    expect(await b.liveRequest("get_tracks")).toEqual({ ok: false, rttMs: 0, error: "No plug-in backend in the preview.", result: null });
    expect(await b.resolveExperiment(true)).toMatchObject({ phase: "idle", detail: "Kept." });
    expect(await b.resolveExperiment(false)).toMatchObject({ phase: "idle", detail: "Put back." });
    expect(await b.simReferenceNames()).toEqual(["Ref mix A", "Ref mix B"]);
    const r = await b.getRouting();
    expect(r?.tracks.map((x) => x.name)).toEqual(["Kick", "Bass", "Pads", "Vocal"]);
    expect(r?.returns.map((x) => x.name)).toEqual(["A Plate", "B Room", "C Slap"]);
    expect((await b.getEqAudit())?.tracks.length).toBe(4);
    expect(await b.setDevicesEnabled({ track_index: 0 }, [0, 2], false)).toEqual([{ index: 0, enabled: true }, { index: 2, enabled: true }]);
    expect(await b.loadDevice({ before_device_index: 2 })).toEqual({ deviceIndex: 2 });
    expect(await b.loadDevice({})).toEqual({ deviceIndex: 0 });
    const params = await b.getDeviceParameters({});
    expect(params?.length).toBe(32);
    expect(params?.find((p) => p.name === "3 Filter Type A")).toMatchObject({ value: 3, items: { length: 8 } });
    expect(params?.find((p) => p.name === "8 Frequency A")).toMatchObject({ min: 0, max: 1, value: 0.5 });
    expect(params?.find((p) => p.name === "1 Gain A")).toMatchObject({ min: -15, max: 15 });
    expect(params?.find((p) => p.name === "5 Filter On A")?.items).toEqual(["Off", "On"]);
    expect(await b.setDeviceParameter({})).toBe(true);
    expect(await b.saveDebugReport({})).toMatchObject({ ok: true, files: ["state.json", "trace.txt"], screenshot: false });
  });
});
