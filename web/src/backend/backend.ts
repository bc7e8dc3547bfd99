// One small function per native function the page calls (and per Live command
// the page sends directly): each goes through callNative, normalises the reply
// into a page record with defaults and, only when the page runs without the
// plug-in (the browser preview), answers with sample data. Inside the plug-in
// a failed call, a missing JUCE module or a reply of the wrong kind answers
// null (or the value stated by the wrapper); only loadDevice and
// setDeviceParameter throw, with a sentence for the user.
import { callNative, hasBackend, juceModule } from "./bridge";
import { normalisePeersInfo, normaliseSnapshots, type PeersInfo, type SnapshotsStatus } from "./records";
import * as sample from "./backendSamples";

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);
const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const objects = (v: unknown): Obj[] => list(v).filter(isObject);

// What a call whose JUCE module could not be loaded reports.
export const moduleMissing = "The page could not reach the plug-in's native functions.";

// A promise that settles after ms milliseconds.
export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
// A failure's message as a text.
export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export type Outcome = { ok: true; reply: unknown } | { ok: false; error: string };

// Calls a native inside the plug-in: a missing module and a rejected call are
// both failures, with their reason.
async function invoke(name: string, ...args: unknown[]): Promise<Outcome> {
  if ((await juceModule()) === null) return { ok: false, error: moduleMissing };
  try {
    return { ok: true, reply: await callNative(name, ...args) };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

// A call whose reply counts only when it is an object.
async function objectReply<T>(normalise: (v: Obj) => T, name: string, ...args: unknown[]): Promise<T | null> {
  const r = await invoke(name, ...args);
  return r.ok && isObject(r.reply) ? normalise(r.reply) : null;
}

function fireAndForget(name: string, args: Obj): void {
  if (!hasBackend()) return;
  void invoke(name, args);
}

// ---------------------------------------------------------------------------
// Instances, references and snapshots

const peersCall = async (name: string, ...args: unknown[]): Promise<PeersInfo | null> =>
  hasBackend() ? objectReply((v) => normalisePeersInfo(v), name, ...args) : null;

export const getPeers = (): Promise<PeersInfo | null> => peersCall("orvellineGetPeers");
export const setPeerReference = (name: string): Promise<PeersInfo | null> =>
  peersCall("orvellineSetReference", { peer: name });
export const setSnapshotReference = (name: string): Promise<PeersInfo | null> =>
  peersCall("orvellineSetReference", { snapshot: name });
export const nameInstance = (name: string): Promise<PeersInfo | null> => peersCall("orvellineSetName", { name });

export type CaptureHow = { kind: "seconds"; seconds?: number } | { kind: "loop" } | { kind: "bars"; from: number; to: number };

// A capture that did not start, with the plug-in's (or Live's) sentence.
export interface CaptureRefused {
  error: string;
}

export const isCaptureRefused = (v: unknown): v is CaptureRefused =>
  isObject(v) && typeof v.error === "string" && !("list" in v);

function captureArguments(name: string, how: CaptureHow): Obj {
  if (how.kind === "bars") return { name, fromBar: how.from, toBar: how.to };
  if (how.kind === "loop") return { name, loop: true };
  return { name, seconds: how.seconds ?? 10 };
}

// A capture that is armed answers true (null here: the progress comes with the
// spectrum feed); a text answer is a refusal whose sentence the caller shows.
export async function snapshotCapture(name: string, how: CaptureHow): Promise<SnapshotsStatus | CaptureRefused | null> {
  if (!hasBackend()) return null;
  const r = await invoke("orvellineSnapshotCapture", captureArguments(name, how));
  if (!r.ok) return { error: r.error };
  if (isObject(r.reply)) return normaliseSnapshots(r.reply);
  if (typeof r.reply === "string") return { error: r.reply };
  return null;
}

export const snapshotDelete = async (name: string): Promise<SnapshotsStatus | null> =>
  hasBackend() ? objectReply(normaliseSnapshots, "orvellineSnapshotDelete", { name }) : null;

export const snapshotRename = async (name: string, newName: string): Promise<SnapshotsStatus | null> =>
  hasBackend() ? objectReply(normaliseSnapshots, "orvellineSnapshotRename", { name, newName }) : null;

export type SimReferences = { ok: true; names: string[] } | { ok: false; error: string };

export const simReferencesMissing = "The plug-in sent no simulated references.";

// The two simulated references (made as snapshots by the plug-in), or why
// there are none.
export async function simReferences(): Promise<SimReferences> {
  if (!hasBackend()) return { ok: true, names: [...sample.simNames] };
  const r = await invoke("orvellineSimSnapshots");
  if (!r.ok) return { ok: false, error: r.error };
  if (!isObject(r.reply) || !Array.isArray(r.reply.names) || r.reply.names.length === 0) return { ok: false, error: simReferencesMissing };
  return { ok: true, names: r.reply.names.map((n) => String(n)) };
}

// Their names; none when they could not be made.
export async function simReferenceNames(): Promise<string[]> {
  const r = await simReferences();
  return r.ok ? r.names : [];
}

// The reply as sent ({name, company, version, format, host}).
export async function getInfo(): Promise<unknown> {
  if (!hasBackend()) return null;
  const r = await invoke("orvellineGetInfo");
  return r.ok ? r.reply : null;
}

// ---------------------------------------------------------------------------
// Debug trace and reports

export function traceLine(line: string): void {
  fireAndForget("orvellineDebug", { action: "trace", line });
}

export interface DebugReport {
  ok: boolean;
  dir: string;
  files: string[];
  screenshot: boolean;
  error: string;
}

const failedReport = (error: string): DebugReport => ({ ok: false, dir: "", files: [], screenshot: false, error });

export async function saveDebugReport(page: Obj): Promise<DebugReport> {
  if (!hasBackend()) return sample.debugReport();
  const r = await invoke("orvellineDebug", { action: "dump", page });
  if (!r.ok) return failedReport(r.error);
  if (!isObject(r.reply)) return failedReport(typeof r.reply === "string" ? r.reply : "");
  return {
    ok: Boolean(r.reply.ok),
    dir: text(r.reply.dir),
    files: list(r.reply.files).map(String),
    screenshot: Boolean(r.reply.screenshot),
    error: text(r.reply.error),
  };
}

export function openFolder(dir: string): void {
  fireAndForget("orvellineDebug", { action: "open", dir });
}

// ---------------------------------------------------------------------------
// Live: the link's status and test

export interface LiveStatus {
  connected: boolean;
  status: string;
  liveVersion: string;
  remoteVersion: string;
  bundledVersion: string;
  installedVersion: string;
  installed: boolean;
  scriptDir: string;
  defaultScriptDir: string;
  lastError: string;
  port: number;
  platform: "macos" | "windows";
  installOk?: boolean;
  installError?: string;
}

export function normaliseLiveStatus(v: Obj): LiveStatus {
  const s: LiveStatus = {
    connected: Boolean(v.connected),
    status: text(v.status, "disconnected"),
    liveVersion: text(v.liveVersion),
    remoteVersion: text(v.remoteVersion),
    bundledVersion: text(v.bundledVersion),
    installedVersion: text(v.installedVersion),
    installed: Boolean(v.installed),
    scriptDir: text(v.scriptDir),
    defaultScriptDir: text(v.defaultScriptDir),
    lastError: text(v.lastError),
    port: num(v.port, 9878),
    platform: v.platform === "macos" ? "macos" : "windows",
  };
  if (typeof v.installOk === "boolean") s.installOk = v.installOk;
  if (typeof v.installError === "string") s.installError = v.installError;
  return s;
}

const liveStatusCall = async (args: Obj, preview: () => LiveStatus): Promise<LiveStatus | null> =>
  hasBackend() ? objectReply(normaliseLiveStatus, "orvellineLive", args) : preview();

export const liveStatus = () => liveStatusCall({ action: "status" }, sample.liveStatus);
export const livePing = () => liveStatusCall({ action: "ping" }, sample.liveStatus);
export const installLiveScript = (dir: string) =>
  liveStatusCall({ action: "install", dir }, () => ({ ...sample.liveStatus(), installOk: true, installError: "" }));
export const setLivePort = (port: number) =>
  liveStatusCall({ action: "setPort", port }, () => ({ ...sample.liveStatus(), port }));

export interface LiveDevice {
  index: number;
  name: string;
  className: string;
  active: boolean;
  orvelline: boolean;
}

export interface LiveTrack {
  index: number;
  kind: string;
  name: string;
  colour: string;
  muted: boolean;
  soloed: boolean;
  volume: number;
  pan: number;
  type?: string;
  devices: LiveDevice[];
}

export interface LiveTestResult {
  ok: boolean;
  rttMs: number;
  error: string;
  liveVersion: string;
  tempo: number;
  sigNum: number;
  sigDen: number;
  playing: boolean;
  tracks: LiveTrack[];
  returns: LiveTrack[];
  master: LiveTrack | null;
}

const normaliseLiveDevice = (d: Obj): LiveDevice => ({
  index: num(d.index, 0),
  name: text(d.name),
  className: text(d.class_name),
  active: d.active !== false,
  orvelline: Boolean(d.orvelline),
});

export function normaliseLiveTrack(t: Obj): LiveTrack {
  const track: LiveTrack = {
    index: num(t.index, 0),
    kind: text(t.kind, "track"),
    name: text(t.name),
    colour: text(t.colour, "#888888"),
    muted: Boolean(t.muted),
    soloed: Boolean(t.soloed),
    volume: num(t.volume, 0),
    pan: num(t.pan, 0),
    devices: objects(t.devices).map(normaliseLiveDevice),
  };
  if (typeof t.type === "string") track.type = t.type;
  return track;
}

export function normaliseLiveTest(v: Obj): LiveTestResult {
  const session = isObject(v.session) ? v.session : {};
  const hello = isObject(v.hello) ? v.hello : {};
  const tracks = isObject(v.tracks) ? v.tracks : {};
  return {
    ok: Boolean(v.ok),
    rttMs: num(v.rttMs, 0),
    error: text(v.error),
    liveVersion: text(session.live_version, text(hello.live_version)),
    tempo: num(session.tempo, 0),
    sigNum: num(session.signature_numerator, 4),
    sigDen: num(session.signature_denominator, 4),
    playing: Boolean(session.is_playing),
    tracks: objects(tracks.tracks).map(normaliseLiveTrack),
    returns: objects(tracks.returns).map(normaliseLiveTrack),
    master: isObject(tracks.master) ? normaliseLiveTrack(tracks.master) : null,
  };
}

export const testLiveLink = async (): Promise<LiveTestResult | null> =>
  hasBackend() ? objectReply(normaliseLiveTest, "orvellineLive", { action: "test" }) : sample.liveTest();

// ---------------------------------------------------------------------------
// Live: find my track and the before/after experiments

export interface TrackMatchResult {
  ok: boolean;
  best: string;
  confident: boolean;
  samples: number;
  candidates: { name: string; score: number }[];
  error: string;
}

export const normaliseTrackMatch = (v: Obj): TrackMatchResult => ({
  ok: Boolean(v.ok),
  best: text(v.best),
  confident: Boolean(v.confident),
  samples: num(v.samples, 0),
  candidates: objects(v.candidates).map((c) => ({ name: text(c.name), score: num(c.score, 0) })),
  error: text(v.error),
});

// The preview waits as long as a real match roughly takes, so that the
// progress display can be seen.
export const findTrackPreviewMs = 1200;
export const experimentPreviewMs = 2500;

export async function findMyTrack(): Promise<TrackMatchResult | null> {
  if (!hasBackend()) {
    await wait(findTrackPreviewMs);
    return sample.trackMatch();
  }
  return objectReply(normaliseTrackMatch, "orvellineLive", { action: "findTrack" });
}

export interface ExperimentStatus {
  phase: string;
  ok: boolean;
  kind: string;
  hz: number;
  before: number;
  after: number;
  delta: number;
  beforeBands: number[];
  afterBands: number[];
  detail: string;
  error: string;
}

export const normaliseExperiment = (v: Obj): ExperimentStatus => ({
  phase: text(v.phase, "idle"),
  ok: Boolean(v.ok),
  kind: text(v.kind),
  hz: num(v.hz, 0),
  before: num(v.before, 0),
  after: num(v.after, 0),
  delta: num(v.delta, 0),
  beforeBands: list(v.beforeBands).map((b) => num(b, 0)),
  afterBands: list(v.afterBands).map((b) => num(b, 0)),
  detail: text(v.detail),
  error: text(v.error),
});

export async function startExperiment(kind: string, hz = 0): Promise<ExperimentStatus | null> {
  if (!hasBackend()) {
    await wait(experimentPreviewMs);
    return sample.experiment(kind, hz);
  }
  return objectReply(normaliseExperiment, "orvellineLive", { action: "experiment", kind, hz });
}

// The current experiment as the plug-in holds it (running, done and waiting
// for Keep or Put back, or idle).
export const experimentStatus = async (): Promise<ExperimentStatus | null> =>
  hasBackend() ? objectReply(normaliseExperiment, "orvellineLive", { action: "experimentStatus" }) : null;

export const resolveExperiment = async (keep: boolean): Promise<ExperimentStatus | null> =>
  hasBackend()
    ? objectReply(normaliseExperiment, "orvellineLive", { action: "experimentResolve", keep })
    : sample.resolved(keep);

// ---------------------------------------------------------------------------
// Live commands

// orvellineFiles {action, folder, file, text}: the reply, or the reason the
// call failed; null without the plug-in (the browser preview).
export async function filesRequest(args: Obj): Promise<Outcome | null> {
  if (!hasBackend()) return null;
  return invoke("orvellineFiles", args);
}

export interface LiveReply {
  ok: boolean;
  rttMs: number;
  error: string;
  result: unknown;
}

export const previewLiveError = "No plug-in backend in the preview.";

export async function liveRequest(type: string, params: Obj = {}): Promise<LiveReply | null> {
  if (!hasBackend()) return { ok: false, rttMs: 0, error: previewLiveError, result: null };
  return objectReply(
    (v) => ({ ok: Boolean(v.ok), rttMs: num(v.rttMs, 0), error: text(v.error), result: v.result }),
    "orvellineLive",
    { action: "command", type, params },
  );
}

// The result object of a command that succeeded, else the failure's text.
async function commandResult(type: string, params: Obj = {}): Promise<{ result: Obj } | { error: string }> {
  const r = await liveRequest(type, params);
  if (r === null || !r.ok || !isObject(r.result)) return { error: r?.error ?? "" };
  return { result: r.result };
}

export interface RoutingDevice {
  index: number;
  name: string;
  className: string;
  kind: "reverb" | "delay" | "";
}

export interface RoutingTrack {
  index: number;
  kind: string;
  name: string;
  colour: string;
  muted: boolean;
  sends: { index: number; name: string; value: number }[];
  devices: RoutingDevice[];
}

export interface Routing {
  tracks: RoutingTrack[];
  returns: RoutingTrack[];
  master: RoutingTrack | null;
}

const effectKind = (v: unknown): RoutingDevice["kind"] => (v === "reverb" || v === "delay" ? v : "");

const normaliseRoutingDevice = (d: Obj): RoutingDevice => ({
  index: num(d.index, 0),
  name: text(d.name),
  className: text(d.class_name, text(d.className)),
  kind: effectKind(d.kind),
});

export const normaliseRoutingTrack = (t: Obj): RoutingTrack => ({
  index: num(t.index, 0),
  kind: text(t.kind, "track"),
  name: text(t.name),
  colour: text(t.colour, "#888"),
  muted: Boolean(t.muted),
  sends: objects(t.sends).map((s) => ({ index: num(s.index, 0), name: text(s.name), value: num(s.value, 0) })),
  devices: objects(t.devices).map(normaliseRoutingDevice),
});

export async function getRouting(): Promise<Routing | null> {
  if (!hasBackend()) return sample.routing();
  const r = await commandResult("get_routing");
  if (!("result" in r)) return null;
  return {
    tracks: objects(r.result.tracks).map(normaliseRoutingTrack),
    returns: objects(r.result.returns).map(normaliseRoutingTrack),
    master: isObject(r.result.master) ? normaliseRoutingTrack(r.result.master) : null,
  };
}

export interface EqBand {
  band: number;
  on: boolean;
  type: string;
  hz: number;
  gain: number;
}

export interface EqAuditTrack {
  index: number;
  kind: "track" | "return";
  name: string;
  devices: RoutingDevice[];
  eqs: { index: number; name: string; active: boolean; bands: EqBand[] }[];
}

export interface EqAudit {
  tracks: EqAuditTrack[];
  returns: EqAuditTrack[];
}

export const normaliseEqAuditTrack = (t: Obj): EqAuditTrack => ({
  index: num(t.index, 0),
  kind: t.kind === "return" ? "return" : "track",
  name: text(t.name),
  devices: objects(t.devices).map(normaliseRoutingDevice),
  eqs: objects(t.eqs).map((e) => ({
    index: num(e.index, 0),
    name: text(e.name),
    active: e.active !== false,
    bands: objects(e.bands).map((b) => ({
      band: num(b.band, 0),
      on: Boolean(b.on),
      type: text(b.type),
      hz: num(b.hz, 0),
      gain: num(b.gain, 0),
    })),
  })),
});

export async function getEqAudit(): Promise<EqAudit | null> {
  if (!hasBackend()) return sample.eqAudit();
  const r = await commandResult("get_eq_audit");
  if (!("result" in r)) return null;
  return {
    tracks: objects(r.result.tracks).map(normaliseEqAuditTrack),
    returns: objects(r.result.returns).map(normaliseEqAuditTrack),
  };
}

// Where a device chain is: a track or a return.
export type ChainPlace = { track_index: number } | { return_index: number };

// Switches the listed devices on or off; answers what each was before.
export async function setDevicesEnabled(
  where: ChainPlace,
  devices: number[],
  enabled: boolean,
): Promise<{ index: number; enabled: boolean }[] | null> {
  if (!hasBackend()) return devices.map((index) => ({ index, enabled: !enabled }));
  const place = "track_index" in where ? { track_index: where.track_index } : { return_index: where.return_index };
  const r = await commandResult("set_devices_enabled", { ...place, devices, enabled });
  if (!("result" in r)) return null;
  return objects(r.result.previous).map((p) => ({ index: num(p.index, 0), enabled: Boolean(p.enabled) }));
}

export const loadDeviceFailed = "Live did not load the device.";
export const setParameterFailed = "Live did not set the parameter.";

export async function loadDevice(params: Obj): Promise<{ deviceIndex: number }> {
  if (!hasBackend()) return { deviceIndex: num(params.before_device_index, 0) };
  const r = await commandResult("load_device", params);
  if (!("result" in r)) throw new Error(r.error !== "" ? r.error : loadDeviceFailed);
  return { deviceIndex: num(r.result.device_index, -1) };
}

export interface DeviceParameter {
  index: number;
  name: string;
  value: number;
  min: number;
  max: number;
  quantized: boolean;
  enabled: boolean;
  display: string;
  items: string[];
}

export const normaliseDeviceParameter = (p: Obj): DeviceParameter => ({
  index: num(p.index, 0),
  name: text(p.name),
  value: num(p.value, 0),
  min: num(p.min, 0),
  max: num(p.max, 1),
  quantized: Boolean(p.quantized),
  enabled: p.enabled !== false,
  display: text(p.display),
  items: list(p.items).map(String),
});

export async function getDeviceParameters(params: Obj): Promise<DeviceParameter[] | null> {
  if (!hasBackend()) return sample.eqEightParameters();
  const r = await commandResult("get_device_parameters", params);
  if (!("result" in r)) return null;
  return objects(r.result.parameters).map(normaliseDeviceParameter);
}

// Sets one parameter; a frequency may be given as targetDisplay (what Live
// shows), which travels as target_display.
export async function setDeviceParameter(params: Obj): Promise<true> {
  if (!hasBackend()) return true;
  const { targetDisplay, ...rest } = params;
  const sent = targetDisplay === undefined ? rest : { ...rest, target_display: targetDisplay };
  const r = await commandResult("set_device_parameter", sent);
  if (!("result" in r)) throw new Error(r.error !== "" ? r.error : setParameterFailed);
  return true;
}
