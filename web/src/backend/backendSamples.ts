// What the backend wrappers answer in the browser preview, where there is no
// plug-in: a small Live set (Kick, Bass, Pads, Vocal and their returns) that
// agrees across the wrappers. Each call hands out a fresh copy.
import type {
  DebugReport,
  DeviceParameter,
  EqAudit,
  ExperimentStatus,
  LiveDevice,
  LiveStatus,
  LiveTestResult,
  LiveTrack,
  Routing,
  RoutingDevice,
  RoutingTrack,
  TrackMatchResult,
} from "./backend";

export const simNames = ["Ref mix A", "Ref mix B"] as const;

export const debugReport = (): DebugReport => ({
  ok: true,
  dir: "~/.config/VornLabs/Orvelline/debug/sample",
  files: ["state.json", "trace.txt"],
  screenshot: false,
  error: "",
});

const scriptDir = "C:\\Users\\you\\Documents\\Ableton\\User Library\\Remote Scripts\\OrvellineLive";

export const liveStatus = (): LiveStatus => ({
  connected: true,
  status: "connected",
  liveVersion: "12.1",
  remoteVersion: "0.8.0",
  bundledVersion: "0.8.0",
  installedVersion: "0.8.0",
  installed: true,
  scriptDir,
  defaultScriptDir: scriptDir,
  lastError: "",
  port: 9878,
  platform: "windows",
});

const device = (index: number, name: string, className: string, orvelline = false): LiveDevice => ({
  index,
  name,
  className,
  active: true,
  orvelline,
});
const instance = (index: number) => device(index, "Orvelline", "PluginDevice", true);

const track = (index: number, kind: string, name: string, colour: string, devices: LiveDevice[], type?: string): LiveTrack => ({
  index,
  kind,
  name,
  colour,
  muted: false,
  soloed: false,
  volume: 0.85,
  pan: 0,
  ...(type === undefined ? {} : { type }),
  devices,
});

export const liveTest = (): LiveTestResult => ({
  ok: true,
  rttMs: 7,
  error: "",
  liveVersion: "12.1.5",
  tempo: 124,
  sigNum: 4,
  sigDen: 4,
  playing: true,
  tracks: [
    track(0, "track", "Kick", "#ff5e3a", [device(0, "Drum Rack", "DrumGroupDevice"), instance(1)], "midi"),
    track(1, "track", "Bass", "#ffa53a", [device(0, "Operator", "Operator"), device(1, "EQ Eight", "Eq8"), instance(2)], "midi"),
    track(2, "track", "Pads", "#3ac8ff", [device(0, "Wavetable", "InstrumentVector")], "midi"),
    track(3, "track", "Vocal", "#b07cff", [device(0, "Compressor", "Compressor2"), device(1, "Reverb", "Reverb")], "audio"),
  ],
  returns: [track(0, "return", "A Reverb", "#7dd87d", [device(0, "Hybrid Reverb", "Hybrid")])],
  master: track(-1, "master", "Main", "#888888", [instance(0), device(1, "Limiter", "Limiter")]),
});

export const trackMatch = (): TrackMatchResult => ({
  ok: true,
  best: "Bass",
  confident: true,
  samples: 32,
  candidates: [
    { name: "Bass", score: 0.91 },
    { name: "Main", score: 0.41 },
    { name: "Kick", score: 0.12 },
  ],
  error: "",
});

export function experiment(kind: string, hz: number): ExperimentStatus {
  const cut = kind === "cut";
  return {
    phase: "done",
    ok: true,
    kind,
    hz,
    before: -3.2,
    after: cut ? -0.6 : 1.4,
    delta: cut ? 2.6 : 4.6,
    beforeBands: [-4.1, -3.3, -1.9],
    afterBands: cut ? [-1.2, -0.5, -0.2] : [1.8, 1.2, 0.9],
    detail: cut ? `Band 8 of the EQ Eight on Bass: bell, -4 dB at ${Math.round(hz)} Hz.` : "Polarity flipped on this instance.",
    error: "",
  };
}

export const resolved = (keep: boolean): ExperimentStatus => ({
  phase: "idle",
  ok: true,
  kind: "",
  hz: 0,
  before: 0,
  after: 0,
  delta: 0,
  beforeBands: [],
  afterBands: [],
  detail: keep ? "Kept." : "Put back.",
  error: "",
});

const fx = (index: number, name: string, className: string, kind: RoutingDevice["kind"] = ""): RoutingDevice => ({
  index,
  name,
  className,
  kind,
});
const returnNames = ["A Plate", "B Room", "C Slap"];
const sends = (values: number[]) => values.map((value, index) => ({ index, name: returnNames[index], value }));
const routed = (index: number, kind: string, name: string, colour: string, s: number[], devices: RoutingDevice[]): RoutingTrack => ({
  index,
  kind,
  name,
  colour,
  muted: false,
  sends: sends(s),
  devices,
});

export const routing = (): Routing => ({
  tracks: [
    routed(0, "track", "Kick", "#ff5e3a", [0, 0.12, 0], [fx(0, "Drum Rack", "DrumGroupDevice"), fx(1, "Orvelline", "PluginDevice")]),
    routed(1, "track", "Bass", "#ffa53a", [0, 0, 0], [fx(0, "Operator", "Operator"), fx(1, "EQ Eight", "Eq8"), fx(2, "Orvelline", "PluginDevice")]),
    routed(2, "track", "Pads", "#3ac8ff", [0.45, 0.3, 0], [fx(0, "Wavetable", "InstrumentVector")]),
    routed(3, "track", "Vocal", "#b07cff", [0.35, 0.1, 0.25], [fx(0, "Compressor", "Compressor2"), fx(1, "EQ Eight", "Eq8")]),
  ],
  returns: [
    routed(0, "return", "A Plate", "#7dd87d", [], [fx(0, "Reverb", "Reverb", "reverb")]),
    routed(1, "return", "B Room", "#5fc9a8", [], [fx(0, "EQ Eight", "Eq8"), fx(1, "Hybrid Reverb", "Hybrid", "reverb")]),
    routed(2, "return", "C Slap", "#c9c45f", [], [fx(0, "Echo", "Echo", "delay")]),
  ],
  master: routed(-1, "master", "Main", "#888", [], [fx(0, "Orvelline", "PluginDevice"), fx(1, "Limiter", "Limiter")]),
});

const band = (b: number, on: boolean, type: string, hz: number, gain = 0) => ({ band: b, on, type, hz, gain });
const eqEight = (index: number, bands: ReturnType<typeof band>[]) => ({ index, name: "EQ Eight", active: true, bands });

export function eqAudit(): EqAudit {
  const r = routing();
  const devicesOf = (list: RoutingTrack[], i: number) => list[i].devices;
  return {
    tracks: [
      { index: 0, kind: "track", name: "Kick", devices: devicesOf(r.tracks, 0), eqs: [] },
      {
        index: 1,
        kind: "track",
        name: "Bass",
        devices: devicesOf(r.tracks, 1),
        eqs: [eqEight(1, [band(1, true, "Low Cut 48", 30), band(4, true, "Bell", 250, -2.5), band(8, false, "High Shelf", 8000)])],
      },
      { index: 2, kind: "track", name: "Pads", devices: devicesOf(r.tracks, 2), eqs: [] },
      {
        index: 3,
        kind: "track",
        name: "Vocal",
        devices: devicesOf(r.tracks, 3),
        eqs: [eqEight(1, [band(1, true, "Low Cut 12", 110), band(5, true, "Bell", 3200, 1.5)])],
      },
    ],
    returns: [
      { index: 0, kind: "return", name: "A Plate", devices: devicesOf(r.returns, 0), eqs: [] },
      {
        index: 1,
        kind: "return",
        name: "B Room",
        devices: devicesOf(r.returns, 1),
        eqs: [eqEight(0, [band(1, true, "Low Cut 48", 250), band(8, true, "High Cut 12", 9000)])],
      },
      { index: 2, kind: "return", name: "C Slap", devices: devicesOf(r.returns, 2), eqs: [] },
    ],
  };
}

const filterTypes = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12", "High Cut 48"];

// An EQ Eight's "A" channel, four parameters per band, in Live's order after
// "Device On".
export function eqEightParameters(): DeviceParameter[] {
  const out: DeviceParameter[] = [];
  const add = (p: Omit<DeviceParameter, "index" | "enabled">) => out.push({ index: out.length + 1, enabled: true, ...p });
  for (let n = 1; n <= 8; ++n) {
    add({ name: `${n} Filter On A`, value: 0, min: 0, max: 1, quantized: true, display: "Off", items: ["Off", "On"] });
    add({ name: `${n} Filter Type A`, value: 3, min: 0, max: 7, quantized: true, display: "Bell", items: [...filterTypes] });
    add({ name: `${n} Frequency A`, value: 0.5, min: 0, max: 1, quantized: false, display: "469 Hz", items: [] });
    add({ name: `${n} Gain A`, value: 0, min: -15, max: 15, quantized: false, display: "0.00 dB", items: [] });
  }
  return out;
}
