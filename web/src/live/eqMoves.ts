// The EQ view's two moves in Live (an EQ Eight added after a return's effect,
// and the chain in front of this instance switched off for a listen) and the
// view's state: the audit polled while Live is connected, the message of the
// last Add EQ and the bypass in progress.
import {
  errorText,
  wait,
  getDeviceParameters,
  getEqAudit,
  liveRequest,
  loadDevice,
  normaliseLiveTrack,
  setDeviceParameter,
  setDevicesEnabled,
  traceLine,
  type LiveTrack,
} from "../backend/backend";
import {
  auditEq,
  keptOffText,
  putBackText,
  returnEqDoneText,
  returnEqSettings,
  zoneChanges,
  zoneChangesText,
  type EqAuditResult,
  type ReturnEq,
} from "./eqAudit";
import { ValueStore, spectrumStore } from "../backend/stores";


// Fetches and audits the set; null when Live gave no audit.
export async function fetchEqAudit(): Promise<EqAuditResult | null> {
  const audit = await getEqAudit();
  return audit === null ? null : auditEq(audit);
}

// Loads an EQ Eight right after the return's effect and sets the preset,
// each parameter found by its name. Whatever was done before a failure stays
// done in Live.
export async function addReturnEq(r: ReturnEq): Promise<string> {
  const loaded = await loadDevice({ return_index: r.index, name: "EQ Eight", before_device_index: r.effectIndex + 1 });
  if (loaded.deviceIndex < 0) throw new Error(`Live did not load an EQ Eight on ${r.name}.`);
  const device = { return_index: r.index, device_index: loaded.deviceIndex };
  const parameters = await getDeviceParameters(device);
  if (parameters === null || parameters.length === 0) throw new Error("Could not read the new EQ Eight.");
  for (const s of returnEqSettings(parameters)) {
    const p = parameters.find((q) => q.name === s.name);
    if (p === undefined) throw new Error(`This EQ Eight has no parameter called ${s.name}.`);
    await setDeviceParameter({ ...device, parameter: p.index, value: s.value, ...(s.targetDisplay === undefined ? {} : { targetDisplay: s.targetDisplay }) });
  }
  const text = returnEqDoneText(r);
  traceLine(`return eq: ${text}`);
  return text;
}

export interface BypassRecord {
  trackIndex: number;
  trackName: string;
  devices: number[];
  before: Float32Array;
  after: Float32Array | null;
  sampleRate: number;
  block: number;
}

const currentAverage = (): { avg: Float32Array; sampleRate: number; block: number } | null => {
  const s = spectrumStore.get();
  return s === null || s.avg.length === 0 ? null : { avg: Float32Array.from(s.avg), sampleRate: s.sampleRate, block: s.block };
};

export const noTrackText = (selfName: string): string =>
  `No Live track is called "${selfName}". Name this instance after its track first (Live pill, Find my track).`;

// Switches off every active device in front of this instance on the Live
// track named like it, waits, and keeps the spectrum from before and after.
// Nothing changes in Live unless the devices are switched off.
export async function bypassChain(selfName: string, waitMs = 2500): Promise<BypassRecord> {
  const start = currentAverage();
  if (start === null) throw new Error("No spectrum yet; play something first.");
  const reply = await liveRequest("get_tracks");
  if (reply === null || !reply.ok) throw new Error(reply !== null && reply.error !== "" ? reply.error : "Live did not answer.");
  const result = (reply.result ?? {}) as Record<string, unknown>;
  const asTrack = (t: unknown, index?: number): LiveTrack | null =>
    t !== null && typeof t === "object" && !Array.isArray(t)
      ? { ...normaliseLiveTrack(t as Record<string, unknown>), ...(index === undefined ? {} : { index }) }
      : null;
  const candidates = [
    ...(Array.isArray(result.tracks) ? result.tracks.map((t) => asTrack(t)) : []),
    asTrack(result.master, -1),
  ].filter((t): t is LiveTrack => t !== null);
  const track = candidates.find((t) => t.name === selfName);
  if (track === undefined) throw new Error(noTrackText(selfName));
  const self = track.devices.find((d) => d.orvelline);
  const devices = track.devices
    .filter((d) => d.active && !d.orvelline && (self === undefined || d.index < self.index))
    .map((d) => d.index);
  if (devices.length === 0) throw new Error(`Nothing is switched on before Orvelline on ${track.name}: the track is already raw.`);
  const before = currentAverage() ?? start;
  const off = await setDevicesEnabled({ track_index: track.index }, devices, false);
  if (off === null) throw new Error("Live did not switch the devices off.");
  traceLine(`bypass chain on ${track.name}: devices ${devices.join(",")} off`);
  await wait(waitMs);
  const after = currentAverage();
  return {
    trackIndex: track.index,
    trackName: track.name,
    devices,
    before: before.avg,
    after: after !== null && after.avg.length === before.avg.length ? after.avg : null,
    sampleRate: before.sampleRate,
    block: before.block,
  };
}

export const putBackFailedText = "Live did not switch the devices back on. Switch them on in Live.";

// Leaves the chain off, or switches the recorded devices on again. A put
// back that Live did not confirm throws, so that it is not shown as done.
export async function restoreChain(record: BypassRecord, keep: boolean): Promise<void> {
  if (keep) {
    traceLine(`bypass chain on ${record.trackName}: kept off`);
    return;
  }
  const on = await setDevicesEnabled({ track_index: record.trackIndex }, record.devices, true);
  if (on === null) throw new Error(putBackFailedText);
  traceLine(`bypass chain on ${record.trackName}: put back`);
}

// ---------------------------------------------------------------------------
// The view's state

export type BypassState =
  | { status: "idle" }
  | { status: "running" }
  | { status: "done"; record: BypassRecord; text: string; changes: number }
  // Keep it off or Put back was chosen and is on its way to Live
  | { status: "restoring"; record: BypassRecord; text: string; keep: boolean }
  | { status: "note"; text: string };

export interface EqAdviceState {
  audit: EqAuditResult | null;
  adding: string;
  message: string;
  bypass: BypassState;
}

export const messageMs = 12000;
export const bypassNoteMs = 6000;

export interface EqAdviceMoves {
  audit: () => Promise<EqAuditResult | null>;
  addEq: (r: ReturnEq) => Promise<string>;
  bypass: (selfName: string) => Promise<BypassRecord>;
  restore: (record: BypassRecord, keep: boolean) => Promise<void>;
}

const liveMoves: EqAdviceMoves = { audit: fetchEqAudit, addEq: addReturnEq, bypass: (name) => bypassChain(name), restore: restoreChain };

export class EqAdvice {
  readonly store = new ValueStore<EqAdviceState>({ audit: null, adding: "", message: "", bypass: { status: "idle" } });
  private polling = 0;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private messageTimer: ReturnType<typeof setTimeout> | null = null;
  private noteTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly moves: EqAdviceMoves = liveMoves) {}

  private patch(p: Partial<EqAdviceState>): void {
    this.store.set({ ...this.store.get(), ...p });
  }

  // Audits at once and then every refreshMs while connected; stops and forgets
  // the audit when not. Answers that come after polling stopped are dropped.
  follow(connected: boolean, refreshMs: number): void {
    this.stopPolling();
    if (!connected) {
      if (this.store.get().audit !== null) this.patch({ audit: null });
      return;
    }
    this.auditNow();
    this.pollTimer = setInterval(() => this.auditNow(), refreshMs);
  }

  stopPolling(): void {
    this.polling += 1;
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  private auditNow(): Promise<void> {
    const round = this.polling;
    return this.moves.audit().then((a) => {
      if (round === this.polling && a !== null) this.patch({ audit: a });
    });
  }

  // Clears every timer: the view is gone.
  dispose(): void {
    this.stopPolling();
    for (const t of [this.messageTimer, this.noteTimer]) if (t !== null) clearTimeout(t);
    this.messageTimer = this.noteTimer = null;
  }

  private setMessage(message: string): void {
    if (this.messageTimer !== null) clearTimeout(this.messageTimer);
    this.patch({ message });
    this.messageTimer = setTimeout(() => {
      this.messageTimer = null;
      this.patch({ message: "" });
    }, messageMs);
  }

  private setNote(text: string): void {
    if (this.noteTimer !== null) clearTimeout(this.noteTimer);
    this.patch({ bypass: { status: "note", text } });
    this.noteTimer = setTimeout(() => {
      this.noteTimer = null;
      this.patch({ bypass: { status: "idle" } });
    }, bypassNoteMs);
  }

  async addEq(r: ReturnEq): Promise<void> {
    if (this.store.get().adding !== "") return;
    this.patch({ adding: r.name });
    try {
      this.setMessage(await this.moves.addEq(r));
    } catch (e) {
      this.setMessage(errorText(e));
    }
    await this.auditNow();
    this.patch({ adding: "" });
  }

  async bypass(selfName: string, onGhost: (trace: Float32Array) => void): Promise<void> {
    if (this.store.get().bypass.status !== "idle") return;
    traceLine("bypass chain start");
    this.patch({ bypass: { status: "running" } });
    try {
      const record = await this.moves.bypass(selfName);
      onGhost(record.before);
      const changes = record.after === null ? [] : zoneChanges(record.before, record.after, record.sampleRate, record.block);
      this.patch({ bypass: { status: "done", record, text: zoneChangesText(changes), changes: changes.length } });
    } catch (e) {
      this.setNote(errorText(e));
    }
  }

  // Once per bypass, however often it is asked for.
  async restore(keep: boolean): Promise<void> {
    const b = this.store.get().bypass;
    if (b.status !== "done") return;
    this.patch({ bypass: { status: "restoring", record: b.record, text: b.text, keep } });
    try {
      await this.moves.restore(b.record, keep);
      this.setNote(keep ? keptOffText(b.record.trackName) : putBackText);
    } catch (e) {
      this.setNote(errorText(e));
    }
  }
}

// The page's one EQ view state: it outlives the view, so that a bypass left
// waiting for Keep it off or Put back is still there when the view is shown
// again (the chain stays off in Live meanwhile).
let pageAdvice: EqAdvice | null = null;
export const sharedEqAdvice = (): EqAdvice => (pageAdvice ??= new EqAdvice());
