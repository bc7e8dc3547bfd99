// The listening tools' test rig (tests only): the tools run as in the page,
// with everything outside the page stood in for.
//
// - Live: the fake Live running the real Remote Script (a child process);
//   every command goes over its loopback link. The rig's command function
//   counts the commands and can fail the k-th one, and answers load_device
//   the way some installed copies of the script do (naming the first device
//   of that name, which may be the user's own).
// - The shared folders: a temporary folder of the test's own behind a files
//   stand-in that answers as the files native does.
// - Time: a fake clock. Waits advance it in steps of 250 ms, and at each step
//   the instances tick as the readings publisher does: every second each
//   instance writes its readings file, every half second the instances poll
//   the requests folder, claim a request by renaming it, capture and answer.
// - The instances: a mix simulator derives each instance's readings from the
//   fake's state as it stands: the parts' sounds through their chains (EQ
//   Eight bands in front of the instance, a sidechain compressor ducking
//   while its key plays, a limiter on Main), faders and mutes, groups, sends
//   into returns (a return may flip polarity: a parallel path out of phase),
//   parts that share a coherence key adding as amplitudes (a sub out of phase
//   with the kick), and the playhead while Live plays (bars, the loop).
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakeLive, type FakeLive } from "../../../tests/live/fake_live_process.mjs";
import { changeRecorder, type ChangeRecorder } from "./changes";
import { snapshotStem, type Clock, type FilesStore } from "./listenAccess";
import { listeningTools } from "./listeningTools";
import { commandOver, type LiveCommand } from "./liveCommand";
import { runTool } from "./runTool";
import { stepLog, testAssistant } from "./testSupport";
import { stoppedError, type ChangeRecord, type ToolDef, type ToolStep } from "./types";

/* eslint-disable @typescript-eslint/no-explicit-any */

export const centres = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
];
const bandsOf = [
  ["sub", 20, 60],
  ["kick-bass", 60, 150],
  ["low-mid", 150, 400],
  ["mid", 400, 1500],
  ["presence", 1500, 5000],
  ["highs", 5000, 10000],
  ["air", 10000, 20000],
] as const;

const db = (p: number) => (p > 0 ? Math.max(-140, 10 * Math.log10(p)) : -140);
const pw = (d: number) => Math.pow(10, d / 10);

// ---------------------------------------------------------------------------
// The shared folders

const folders = ["live", "snapshots", "requests"];

export class SharedFolders implements FilesStore {
  readonly root = mkdtempSync(path.join(os.tmpdir(), "orv-listen-"));
  // Every write and remove the tools made, as "<folder>/<file>".
  touched: string[] = [];

  dir(folder: string): string {
    if (!folders.includes(folder)) throw new Error("No such Orvelline folder");
    const d = path.join(this.root, folder);
    mkdirSync(d, { recursive: true });
    return d;
  }

  private file(folder: string, file: string): string {
    if (!file.endsWith(".json") || /[/\\:]/.test(file) || file.includes("..") || file.length > 200) throw new Error("Not a Orvelline file name");
    return path.join(this.dir(folder), file);
  }

  async list(folder: string): Promise<string[]> {
    const d = this.dir(folder);
    return readdirSync(d).filter((n) => n.endsWith(".json") && statSync(path.join(d, n)).isFile());
  }

  async read(folder: string, file: string): Promise<string | null> {
    try {
      const t = readFileSync(this.file(folder, file), "utf8");
      return t === "" ? null : t;
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code === "ENOENT") return null;
      throw e;
    }
  }

  async write(folder: string, file: string, text: string): Promise<void> {
    this.put(folder, file, text);
    this.touched.push(`${folder}/${file}`);
  }

  async remove(folder: string, file: string): Promise<void> {
    try {
      unlinkSync(this.file(folder, file));
    } catch {
      // a remove of a missing file succeeds
    }
    this.touched.push(`${folder}/${file}`);
  }

  // The rig's own writes (the instances', a test's hostile files).
  put(folder: string, file: string, text: string): void {
    const target = this.file(folder, file);
    writeFileSync(`${target}.tmp`, text);
    renameSync(`${target}.tmp`, target);
  }

  names(folder: string): string[] {
    return readdirSync(this.dir(folder)).sort();
  }

  json(folder: string, file: string): any {
    return JSON.parse(readFileSync(path.join(this.dir(folder), file), "utf8"));
  }

  clear(): void {
    for (const f of folders) rmSync(path.join(this.root, f), { recursive: true, force: true });
    this.touched = [];
  }

  close(): void {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------
// The fake clock

export class FakeClock implements Clock {
  t = Date.UTC(2026, 0, 1, 12);
  private hooks: ((now: number) => Promise<void>)[] = [];

  onTick(hook: (now: number) => Promise<void>): void {
    this.hooks.push(hook);
  }

  offTick(hook: (now: number) => Promise<void>): void {
    this.hooks = this.hooks.filter((h) => h !== hook);
  }

  now(): number {
    return this.t;
  }

  async sleep(ms: number, signal: AbortSignal): Promise<void> {
    const end = this.t + Math.max(0, ms);
    for (;;) {
      if (signal.aborted) throw stoppedError();
      if (this.t >= end) return;
      const next = Math.min(end, (Math.floor(this.t / 250) + 1) * 250);
      this.t = next;
      if (next % 250 === 0) for (const h of this.hooks) await h(next);
      await new Promise((resolve) => setImmediate(resolve));
    }
  }

  advance(ms: number): Promise<void> {
    return this.sleep(ms, new AbortController().signal);
  }
}

// ---------------------------------------------------------------------------
// The mix simulator

export interface Sound {
  // The part's level per third in dB (mid), or a function of the centre and
  // the bar the playhead is in.
  level: number | ((hz: number, bar: number) => number);
  pan?: number;
  // A decorrelated wide part this many dB under the level (none by default).
  width?: number;
  transient?: number;
  crest?: number;
  // Parts with the same coherence key add as amplitudes, with their signs.
  coherent?: string;
  sign?: number;
  // A device on the track whose switching off silences the part (its instrument).
  instrument?: string;
}

export interface Scenario {
  set: any;
  sounds: Record<string, Sound>;
  // Working duckers: the group's sidechain compressor (S/C On) takes db off
  // while the key plays; a sidechain compressor without an entry here is
  // keyed to nothing.
  ducks?: { group: string; key: string; db: number }[];
  // Instance names by track name ("Main" for the master's); a track's
  // instance is named after it, Main's "Master".
  names?: Record<string, string>;
  returnSigns?: Record<string, number>;
  // An active Limiter on Main takes off what the bus has over this (dB).
  limiter?: number;
}

interface Comp {
  key: string;
  sign: number;
  gl: number;
  gr: number;
  db: number[];
  transient: number;
  crest: number;
}

interface Heard {
  pm: number[];
  ps: number[];
  pl: number[];
  pr: number[];
  cross: number[];
  transient: number[];
  crest: number;
  total: number;
}

const faderDb = (v: number) => (v <= 0 ? -Infinity : v >= 0.85 ? ((v - 0.85) / 0.15) * 6 : 40 * Math.log10(v / 0.85));
const sendDb = (v: number) => (v <= 0 ? -Infinity : 40 * Math.log10(v));
const eqHz = (v: number) => 10 * Math.pow(2200, v);

function eqResponse(parameters: Record<string, number>, hz: number): number {
  if ((parameters["Device On"] ?? 1) < 0.5) return 0;
  let g = 0;
  for (let b = 1; b <= 8; ++b) {
    if ((parameters[`${b} Filter On A`] ?? 0) < 0.5) continue;
    const type = Math.round(parameters[`${b} Filter Type A`] ?? 3);
    const f0 = eqHz(parameters[`${b} Frequency A`] ?? 0.5);
    const gain = parameters[`${b} Gain A`] ?? 0;
    const q = parameters[`${b} Q A`] ?? parameters[`${b} Resonance A`] ?? 0.71;
    const x = Math.log2(hz / f0);
    const sigma = (2 * Math.asinh(1 / (2 * q))) / Math.LN2 / 2;
    const r = hz / f0;
    if (type === 3) g += gain * Math.exp(-(x * x) / (2 * sigma * sigma));
    else if (type === 4) g += -30 * Math.exp(-(x * x) / (2 * (sigma / 3) ** 2));
    else if (type === 2) g += gain / (1 + r * r);
    else if (type === 5) g += (gain * r * r) / (1 + r * r);
    else if (type === 1) g += -10 * Math.log10(1 + Math.pow(1 / r, 4));
    else if (type === 0) g += -10 * Math.log10(1 + Math.pow(1 / r, 16));
    else if (type === 6) g += -10 * Math.log10(1 + Math.pow(r, 4));
    else if (type === 7) g += -10 * Math.log10(1 + Math.pow(r, 16));
  }
  return g;
}

const encode = (values: number[]): string => Buffer.from(new Float32Array(values).buffer).toString("base64");

// Bins of a 48 kHz, 8192-point spectrum from per-third powers, each third's
// power spread over the bins the third holds (the readings' own rule).
export function binsOf(powers: number[]): number[] {
  const binHz = 48000 / 8192;
  const bins = new Array(4097).fill(-140);
  const k = 1.122462048309373;
  let below = 0;
  centres.forEach((f, j) => {
    const lo = Math.max(f / k, below);
    const hi = f * k;
    below = hi;
    const inside: number[] = [];
    for (let i = 1; i < bins.length; ++i) if (i * binHz >= lo && i * binHz < hi) inside.push(i);
    for (const i of inside) bins[i] = db(powers[j] / inside.length);
  });
  return bins;
}

interface Capture {
  instance: string;
  id: string;
  claimed: string;
  name: string;
  bars: [number, number] | null;
  durationMs: number;
  started: number;
  waiting: boolean;
  ticks: number;
  pm: number[];
  pl: number[];
  pr: number[];
  energy: number;
  correlation: number;
  source: string;
}

export class MixSim {
  scenario: Scenario = { set: { tracks: [] }, sounds: {} };
  state: any = null;
  dirty = true;
  private playing = false;
  private lastSongTime = -1;
  pos = 0;
  private ticks = 0;
  private captures: Capture[] = [];
  private meters = new Map<string, number>();
  heardSeconds = new Map<string, number>();
  // Instances left out of publishing (a test's "dead" one).
  silentInstances = new Set<string>();
  // Set to stop serving requests (no instance takes them).
  serving = true;

  constructor(
    readonly live: FakeLive,
    readonly files: SharedFolders,
    readonly clock: FakeClock,
  ) {
    clock.onTick((now) => this.tick(now));
  }

  reset(scenario: Scenario): void {
    this.scenario = scenario;
    this.state = null;
    this.dirty = true;
    this.playing = false;
    this.lastSongTime = -1;
    this.pos = 0;
    this.ticks = 0;
    this.captures = [];
    this.meters.clear();
    this.heardSeconds.clear();
    this.silentInstances.clear();
    this.serving = true;
  }

  private described(name: string): any {
    return (this.scenario.set.tracks ?? []).find((t: any) => t.name === name) ?? {};
  }

  private quarterPerBar(): number {
    const [n, d] = this.scenario.set.signature ?? [4, 4];
    return ((n || 4) * 4) / (d || 4);
  }

  bar(): number {
    return Math.floor(this.pos / this.quarterPerBar()) + 1;
  }

  async refresh(): Promise<void> {
    if (!this.dirty && this.state !== null) return;
    this.dirty = false;
    const s = await this.live.dump();
    if (s.is_playing && (!this.playing || s.current_song_time !== this.lastSongTime)) this.pos = s.current_song_time;
    this.playing = s.is_playing;
    this.lastSongTime = s.current_song_time;
    this.state = s;
    await this.updateMeters();
  }

  private async updateMeters(): Promise<void> {
    const out = this.outputs();
    const tracks: any[] = this.state.tracks;
    for (let i = 0; i < tracks.length; ++i) {
      const level = this.playing && (out.get(tracks[i].name)?.length ?? 0) > 0 ? 0.5 : 0;
      if (this.meters.get(tracks[i].name) === level) continue;
      this.meters.set(tracks[i].name, level);
      await this.live.word(`meter ${i} ${level}`);
    }
  }

  // --- signal flow -------------------------------------------------------

  private soundOf(name: string, bar: number, devices: any[]): Comp[] {
    const sound = this.scenario.sounds[name];
    if (sound === undefined || !this.playing) return [];
    if (sound.instrument !== undefined) {
      const d = devices.find((x) => x.name === sound.instrument);
      if (d !== undefined && (d.parameters["Device On"] ?? 1) < 0.5) return [];
    }
    const p = sound.pan ?? 0;
    const level = (hz: number) => (typeof sound.level === "function" ? sound.level(hz, bar) : sound.level);
    const base = { transient: sound.transient ?? 3, crest: sound.crest ?? 10 };
    const comps: Comp[] = [
      { key: sound.coherent ?? name, sign: sound.sign ?? 1, gl: Math.sqrt(1 - p), gr: Math.sqrt(1 + p), db: centres.map(level), ...base },
    ];
    if (sound.width !== undefined)
      comps.push({ key: `${name}:wide`, sign: 1, gl: 1, gr: -1, db: centres.map((hz) => level(hz) - sound.width!), ...base });
    return comps;
  }

  private keyPlays(key: string): boolean {
    const t = this.state.tracks.find((x: any) => x.name === key);
    if (t === undefined) return false;
    if (this.described(key).kind === "group") {
      return this.state.tracks.some((x: any) => this.insideGroup(x.name, key) && this.described(x.name).kind !== "group" && !x.mute && this.soundOf(x.name, this.bar(), x.devices).length > 0);
    }
    return this.soundOf(key, this.bar(), t.devices).length > 0;
  }

  private insideGroup(name: string, group: string): boolean {
    let g = this.described(name).group;
    for (let hops = 0; g !== undefined && hops < 50; ++hops) {
      if (g === group) return true;
      g = this.described(g).group;
    }
    return false;
  }

  // Runs comps through a chain; each instance on it hears what reaches it.
  private chain(owner: string, devices: any[], comps: Comp[], heard: Map<string, Comp[]>): Comp[] {
    let now = comps.map((c) => ({ ...c, db: [...c.db] }));
    for (const d of devices) {
      const on = (d.parameters["Device On"] ?? 1) >= 0.5;
      if (d.name.toLowerCase().includes("orvelline")) heard.set(this.instanceName(owner), now.map((c) => ({ ...c, db: [...c.db] })));
      else if (d.class === "Eq8" && on) now = now.map((c) => ({ ...c, db: c.db.map((v, j) => v + eqResponse(d.parameters, centres[j])) }));
      else if ((d.class === "Compressor2" || d.class === "GlueCompressor") && on && (d.parameters["S/C On"] ?? 0) >= 0.5) {
        const duck = this.scenario.ducks?.find((x) => x.group === owner);
        if (duck !== undefined && this.keyPlays(duck.key)) now = now.map((c) => ({ ...c, db: c.db.map((v) => v - duck.db) }));
      } else if (d.class === "Limiter" && on && this.scenario.limiter !== undefined) {
        const over = Math.max(0, db(this.hear(now).total) - this.scenario.limiter);
        now = now.map((c) => ({ ...c, db: c.db.map((v) => v - over) }));
      }
    }
    return now;
  }

  instanceName(owner: string): string {
    return this.scenario.names?.[owner] ?? (owner === "Main" ? "Master" : owner);
  }

  private fader(comps: Comp[], t: any): Comp[] {
    const g = faderDb(t.volume);
    const p = t.panning ?? 0;
    return comps.map((c) => ({ ...c, gl: c.gl * Math.sqrt(1 - p), gr: c.gr * Math.sqrt(1 + p), db: c.db.map((v) => v + g) }));
  }

  // Every track's output (post fader, silent when muted), and what each
  // instance hears.
  private flow(): { outputs: Map<string, Comp[]>; heard: Map<string, Comp[]> } {
    const heard = new Map<string, Comp[]>();
    const outputs = new Map<string, Comp[]>();
    const bar = this.bar();
    const tracks: any[] = this.state.tracks;
    const output = (t: any, depth = 0): Comp[] => {
      if (outputs.has(t.name)) return outputs.get(t.name)!;
      let input = this.soundOf(t.name, bar, t.devices);
      if (this.described(t.name).kind === "group" && depth < 50)
        for (const child of tracks.filter((x) => this.described(x.name).group === t.name)) input = input.concat(output(child, depth + 1));
      const post = this.fader(this.chain(t.name, t.devices, input, heard), t);
      const out = t.mute ? [] : post;
      outputs.set(t.name, out);
      return out;
    };
    for (const t of tracks) output(t);
    let main: Comp[] = [];
    for (const t of tracks) if (this.described(t.name).group === undefined) main = main.concat(outputs.get(t.name)!);
    this.state.returns.forEach((r: any, i: number) => {
      let input: Comp[] = [];
      for (const t of tracks) {
        const g = sendDb(t.sends[i] ?? 0);
        if (g > -200) input = input.concat((outputs.get(t.name) ?? []).map((c) => ({ ...c, db: c.db.map((v) => v + g) })));
      }
      const sign = this.scenario.returnSigns?.[r.name] ?? 1;
      input = input.map((c) => ({ ...c, sign: c.sign * sign }));
      const out = r.mute ? [] : this.fader(this.chain(r.name, r.devices, input, heard), r);
      outputs.set(r.name, out);
      main = main.concat(out);
    });
    this.fader(this.chain("Main", this.state.master.devices, main, heard), this.state.master);
    return { outputs, heard };
  }

  private outputs(): Map<string, Comp[]> {
    return this.flow().outputs;
  }

  hear(comps: Comp[]): Heard {
    const h: Heard = { pm: [], ps: [], pl: [], pr: [], cross: [], transient: [], crest: 0, total: 0 };
    let crestW = 0;
    let weight = 0;
    centres.forEach((_, j) => {
      const groups = new Map<string, { m: number; s: number }>();
      let tw = 0;
      let tp = 0;
      for (const c of comps) {
        if (!Number.isFinite(c.db[j])) continue;
        const a = Math.pow(10, c.db[j] / 20) * c.sign;
        const g = groups.get(c.key) ?? { m: 0, s: 0 };
        g.m += (a * (c.gl + c.gr)) / 2;
        g.s += (a * (c.gl - c.gr)) / 2;
        groups.set(c.key, g);
        tw += a * a * c.transient;
        tp += a * a;
        crestW += a * a * c.crest;
      }
      let pm = 0;
      let ps = 0;
      let pl = 0;
      let pr = 0;
      let cross = 0;
      for (const g of groups.values()) {
        pm += g.m * g.m;
        ps += g.s * g.s;
        pl += (g.m + g.s) ** 2;
        pr += (g.m - g.s) ** 2;
        cross += g.m * g.m - g.s * g.s;
      }
      h.pm.push(pm);
      h.ps.push(ps);
      h.pl.push(pl);
      h.pr.push(pr);
      h.cross.push(cross);
      h.transient.push(tp > 0 ? tw / tp : 0);
      weight += tp;
      h.total += pm;
    });
    h.crest = weight > 0 ? crestW / weight : 0;
    return h;
  }

  // --- readings ------------------------------------------------------------

  private reading(name: string, comps: Comp[], now: number, index: number): any {
    const h = this.hear(comps);
    const sounding = this.playing && h.total > 1e-10;
    const thirds = centres.map((hz, j) => ({ hz, db: db(h.pm[j]), l: db(h.pl[j]), r: db(h.pr[j]), s: db(h.ps[j]) }));
    const bandPow = (arr: number[], lo: number, hi: number) => arr.reduce((sum, p, j) => (centres[j] >= lo && centres[j] < hi ? sum + p : sum), 0);
    const pl = h.pl.reduce((a, b) => a + b, 0);
    const pr = h.pr.reduce((a, b) => a + b, 0);
    const correlation = pl > 0 && pr > 0 ? h.cross.reduce((a, b) => a + b, 0) / Math.sqrt(pl * pr) : 0;
    const lufs = sounding ? db(h.total) - 3 : -100;
    const heard = (this.heardSeconds.get(name) ?? 0) + (sounding ? 1 : 0);
    this.heardSeconds.set(name, heard);
    const at = (hz: number) => thirds[centres.indexOf(hz)].db;
    return {
      format: 1,
      version: "0.17.0",
      id: `4242-${index + 1}`,
      instance: name,
      updated: now,
      sampleRate: 48000,
      transport: { playing: this.playing, bpm: this.state.tempo, ppq: this.pos, bar: this.bar(), sigNum: 4, sigDen: 4 },
      meters: {
        rmsDb: { l: lufs - 2, r: lufs - 2 },
        peakDb: { l: lufs + h.crest - 2, r: lufs + h.crest - 2 },
        truePeakDb: { l: lufs + h.crest - 2, r: lufs + h.crest - 2 },
        maxTruePeakDb: sounding ? lufs + h.crest - 2 : -140,
        clips: 0,
        correlation: sounding ? correlation : 0,
        crestDb: sounding ? h.crest : 0,
        lufs: { momentary: lufs, short: lufs, integrated: lufs, range: 3, maxMomentary: lufs, maxShort: lufs },
        harsh: { crest3k: h.crest, crest7k: h.crest, level3k: at(3150), level7k: at(6300) },
      },
      bands: bandsOf.map(([n, lo, hi]) => ({ name: n, lo, hi, db: db(bandPow(h.pm, lo, hi)) })),
      thirds,
      trouble: [100, 250, 500, 4000, 6000].map((hz) => ({ hz, db: thirds[centres.indexOf(hz === 6000 ? 6300 : hz)].db })),
      dynamics: sounding
        ? bandsOf.map(([n, lo, hi]) => {
            const m = bandPow(h.pm, lo, hi);
            const s = bandPow(h.ps, lo, hi);
            const l = bandPow(h.pl, lo, hi);
            const r = bandPow(h.pr, lo, hi);
            const c = bandPow(h.cross, lo, hi);
            const tr = h.transient.reduce((acc, t, j) => (centres[j] >= lo && centres[j] < hi ? acc + t * h.pm[j] : acc), 0);
            return { name: n, transientDb: m > 0 ? tr / m : 0, correlation: l > 0 && r > 0 ? c / Math.sqrt(l * r) : 1, midDb: db(m), sideDb: db(s) };
          })
        : [],
      capture: this.captureStatus(name),
      key: { key: 9, minor: true, name: "A minor", runnerUp: "C major", correlation: 0.81, margin: 0.12, heardSeconds: heard, chroma: [0.1, 0.02, 0.06, 0.03, 0.12, 0.05, 0.02, 0.09, 0.03, 0.3, 0.03, 0.15] },
    };
  }

  private captureStatus(name: string) {
    const c = this.captures.find((x) => x.instance === name);
    if (c === undefined) return { state: "idle", name: "", progress: 0 };
    return { state: c.waiting ? "waiting" : "capturing", name: c.name, progress: 0 };
  }

  // The instances' current readings, by instance name.
  instances(now: number): Map<string, any> {
    const { heard } = this.flow();
    const out = new Map<string, any>();
    [...heard.keys()].forEach((name, i) => out.set(name, this.reading(name, heard.get(name)!, now, i)));
    return out;
  }

  // --- the instances' ticks -------------------------------------------------

  async tick(now: number): Promise<void> {
    await this.refresh();
    ++this.ticks;
    if (this.playing) {
      this.pos += (0.25 * this.state.tempo) / 60;
      if (this.state.loop && this.state.loop_length > 0 && this.pos >= this.state.loop_start + this.state.loop_length)
        this.pos = this.state.loop_start + ((this.pos - this.state.loop_start) % this.state.loop_length);
    }
    const { heard } = this.flow();
    const names = [...heard.keys()];
    for (const c of [...this.captures]) this.captureTick(c, heard.get(c.instance) ?? [], now);
    names.forEach((name, i) => {
      if ((this.ticks + i) % 4 !== 0 || this.silentInstances.has(name)) return;
      this.files.put("live", `4242-${i + 1}.json`, JSON.stringify(this.reading(name, heard.get(name)!, now, i), null, 2));
    });
    if (this.ticks % 2 === 0 && this.serving) this.pollRequests(names, now);
  }

  publishNow(now = this.clock.now()): void {
    const { heard } = this.flow();
    [...heard.keys()].forEach((name, i) => {
      if (!this.silentInstances.has(name)) this.files.put("live", `4242-${i + 1}.json`, JSON.stringify(this.reading(name, heard.get(name)!, now, i), null, 2));
    });
  }

  private pollRequests(names: string[], now: number): void {
    for (const file of this.files.names("requests")) {
      if (!file.endsWith(".json") || file.endsWith(".done.json")) continue;
      let request: any;
      try {
        request = this.files.json("requests", file);
      } catch {
        continue;
      }
      if (request === null || typeof request !== "object" || Array.isArray(request)) continue;
      const target = typeof request.target === "string" ? request.target.trim().toLowerCase() : "";
      const instance = names.find((n) => !this.captures.some((c) => c.instance === n) && (target === "" || n.toLowerCase() === target));
      if (instance === undefined) continue;
      const stem = file.slice(0, -5);
      const id = typeof request.id === "string" && snapshotStem(request.id) !== "" ? snapshotStem(request.id) : stem;
      const claimed = `${id}.claimed-4242`;
      renameSync(path.join(this.files.dir("requests"), file), path.join(this.files.dir("requests"), claimed));
      const bars = typeof request.fromBar === "number" && typeof request.toBar === "number";
      const a = bars ? Math.max(1, Math.trunc(request.fromBar)) : 0;
      const b = bars ? Math.max(a, Math.trunc(request.toBar)) : 0;
      const seconds = typeof request.seconds === "number" ? request.seconds : 10;
      const durationMs = Math.min(120000, Math.max(2000, Math.round(seconds * 1000)));
      this.captures.push({
        instance,
        id,
        claimed,
        name: typeof request.name === "string" && request.name.trim() !== "" ? request.name.trim() : "Tallisk 12:00",
        bars: bars ? [(a - 1) * this.quarterPerBar(), b * this.quarterPerBar()] : null,
        durationMs,
        started: now,
        waiting: bars,
        ticks: 0,
        pm: centres.map(() => 0),
        pl: centres.map(() => 0),
        pr: centres.map(() => 0),
        energy: 0,
        correlation: 0,
        source: bars ? `Tallisk: Live bars ${a} to ${b}` : `Tallisk: ${Math.round(durationMs / 1000)} s of what was playing`,
      });
    }
  }

  private captureTick(c: Capture, comps: Comp[], now: number): void {
    if (c.bars !== null && c.waiting) {
      if (this.playing && this.pos >= c.bars[0] - 0.05 && this.pos < c.bars[1]) {
        c.waiting = false;
        c.started = now;
      } else {
        if (now - c.started > 60000) this.finish(c, false, "Live did not play the range within a minute.");
        return;
      }
    }
    if (c.bars !== null && (!this.playing || this.pos >= c.bars[1])) {
      if (c.ticks === 0) this.finish(c, false, "Live stopped before anything was captured.");
      else this.finish(c, true, "");
      return;
    }
    const h = this.hear(comps);
    h.pm.forEach((p, j) => (c.pm[j] += p));
    h.pl.forEach((p, j) => (c.pl[j] += p));
    h.pr.forEach((p, j) => (c.pr[j] += p));
    const pl = h.pl.reduce((a, b) => a + b, 0);
    const pr = h.pr.reduce((a, b) => a + b, 0);
    c.correlation += pl > 0 && pr > 0 ? h.cross.reduce((a, b) => a + b, 0) / Math.sqrt(pl * pr) : 0;
    if (h.total > 1e-10) c.energy += h.total / 2;
    ++c.ticks;
    if (c.bars === null && now - c.started >= c.durationMs) this.finish(c, true, "");
  }

  private finish(c: Capture, ok: boolean, error: string): void {
    this.captures = this.captures.filter((x) => x !== c);
    const n = Math.max(1, c.ticks);
    if (ok) {
      const mean = (a: number[]) => a.map((p) => p / n);
      const lufs = db(c.energy / n + 1e-14);
      this.files.put(
        "snapshots",
        `${snapshotStem(c.name)}.json`,
        JSON.stringify(
          {
            name: c.name,
            created: new Date(this.clock.now()).toISOString(),
            sampleRate: 48000,
            block: 8192,
            spectrum: encode(binsOf(mean(c.pm))),
            spaceL: encode(binsOf(mean(c.pl))),
            spaceR: encode(binsOf(mean(c.pr))),
            lufsI: lufs,
            lufsS: lufs,
            lra: 3,
            truePeak: 0.5,
            rms: 0.1,
            peak: 0.5,
            correlation: c.correlation / n,
            source: c.source,
          },
          null,
          2,
        ),
      );
    }
    this.files.put("requests", `${c.id}.done.json`, JSON.stringify({ id: c.id, ok, snapshot: ok ? c.name : "", error }, null, 2));
    try {
      unlinkSync(path.join(this.files.dir("requests"), c.claimed));
    } catch {
      // gone already
    }
  }
}

// ---------------------------------------------------------------------------
// The rig

export interface Called {
  error?: string;
  value?: any;
  records: ChangeRecord[];
  commands: string[];
  // The length of the answer as the model gets it.
  size?: number;
}

// The set as a user compares it: Live's view, its undo history, where the
// playhead was left and the arrangement switch are not part of the mix.
export const mixOf = (dump: any): any => {
  const { selected_track: _s, undo_depth: _u, redo_depth: _r, current_song_time: _t, back_to_arranger: _b, ...rest } = dump;
  return rest;
};

export class Rig {
  files = new SharedFolders();
  clock = new FakeClock();
  sim: MixSim;
  sent: string[] = [];
  // The same commands with their parameters.
  log: { type: string; params: Record<string, unknown> }[] = [];
  failAt: number | null = null;
  firstOfName = true;
  readonly command: LiveCommand;

  private constructor(readonly live: FakeLive) {
    this.sim = new MixSim(live, this.files, this.clock);
    // load_device answered as some installed copies of the script answer it:
    // the first device of that name at or before the place asked for, which
    // may be the user's own.
    const plain = commandOver(async (type, params) => {
      const reply = await live.request(type, params);
      if (type === "load_device" && reply.ok && this.firstOfName) {
        const result = reply.result as { device_index: number; devices: { index: number; name: string }[] };
        const named = result.devices.filter((d) => d.name === (params.name ?? "EQ Eight"));
        const before = typeof params.before_device_index === "number" ? params.before_device_index : undefined;
        const first = named.find((d) => before === undefined || d.index <= before) ?? named[0];
        if (first !== undefined) result.device_index = first.index;
      }
      return reply;
    });
    this.command = async (type, params = {}) => {
      this.sent.push(type);
      this.log.push({ type, params });
      if (!type.startsWith("get_")) this.sim.dirty = true;
      if (this.failAt !== null && this.sent.length === this.failAt) throw new Error(`Live refused ${type} (a test's failure).`);
      return plain(type, params);
    };
  }

  static async start(options: { delayMs?: number } = {}): Promise<Rig> {
    const live = await startFakeLive(options);
    await live.user("tick 1");
    return new Rig(live);
  }

  async load(scenario: Scenario): Promise<void> {
    await this.live.setSet(scenario.set);
    this.files.clear();
    this.sim.reset(scenario);
    this.failAt = null;
    this.sent = [];
    await this.sim.refresh();
    await this.clock.advance(1000);
  }

  // The user in Live: starts playback from a bar (or stops it).
  async play(bar = 1): Promise<void> {
    await this.live.request("play_from", { beats: (bar - 1) * 4 });
    this.sim.dirty = true;
    await this.clock.advance(1000);
  }

  async user(word: string): Promise<void> {
    await this.live.user(word);
    this.sim.dirty = true;
  }

  // A snapshot file as an instance saves one, from a level per third.
  putSnapshot(name: string, level: (hz: number) => number, extra: Record<string, unknown> = {}): void {
    const bins = encode(binsOf(centres.map((hz) => pw(level(hz)))));
    const side = encode(binsOf(centres.map((hz) => pw(level(hz)))));
    this.files.put(
      "snapshots",
      `${snapshotStem(name)}.json`,
      JSON.stringify({ name, created: "2026-01-01T11:00:00.000Z", sampleRate: 48000, block: 8192, spectrum: bins, spaceL: side, spaceR: side, lufsI: -12, lufsS: -11, lra: 4, truePeak: 0.9, rms: 0.2, peak: 0.9, correlation: 0.5, source: "10 s of what was playing", ...extra }, null, 2),
    );
  }

  async mix(): Promise<any> {
    return mixOf(await this.live.dump());
  }

  tools(recorder?: ChangeRecorder): ToolDef[] {
    return listeningTools(this.files, recorder?.command ?? this.command, { clock: this.clock, hold: recorder?.hold });
  }

  recorder(): ChangeRecorder {
    return changeRecorder(this.command);
  }

  // One tool call as a turn makes it (the change recorder's brackets included).
  async call(name: string, input: unknown, options: { failAt?: number; signal?: AbortSignal } = {}): Promise<Called> {
    const recorder = this.recorder();
    // The tool's own answer, whole (the model's copy is cut at 12,000 characters).
    let answer: unknown;
    const tools = this.tools(recorder).map((t) => ({ ...t, run: async (i: Record<string, unknown>, s: AbortSignal) => (answer = await t.run(i, s)) }));
    const a = testAssistant(tools, recorder.around);
    const log = stepLog();
    this.sent = [];
    this.log = [];
    this.failAt = options.failAt ?? null;
    this.files.touched = [];
    try {
      const out = await runTool(a, a.tools(), name, input, log.onStep, options.signal);
      const step = log.steps.at(-1) as ToolStep;
      const records = step.writes ?? [];
      return out.error
        ? { error: out.content.replace(/^Error: /, ""), records, commands: [...this.sent] }
        : { value: JSON.parse(JSON.stringify(answer)), records, commands: [...this.sent], size: out.content.length };
    } finally {
      this.failAt = null;
    }
  }

  // A tool's own run, awaited to its end (a stopped tool still puts things
  // back before it fails).
  async run(name: string, input: Record<string, unknown>, signal = new AbortController().signal): Promise<{ error?: unknown; value?: any }> {
    const tool = this.tools().find((t) => t.name === name)!;
    this.sent = [];
    this.log = [];
    try {
      return { value: await tool.run(input, signal) };
    } catch (e) {
      return { error: e };
    }
  }

  async stop(): Promise<void> {
    this.files.close();
    await this.live.stop();
  }
}

// ---------------------------------------------------------------------------
// Every command failing in turn

export interface FailureCase {
  tool: string;
  scenario: () => Scenario;
  input: Record<string, unknown>;
  // What the user has done in Live (and the folders) before the call.
  prepare?: (rig: Rig) => Promise<void>;
}

export interface FailureRun {
  k: number;
  command: string;
  outcome: string;
  // The set after the call and the Undo of every change card it left
  // matches the set before it.
  same: boolean;
  // The answer names what it could not put back.
  named: boolean;
  playing: boolean;
}

// Runs the tool once cleanly, then again with its k-th Live command failing
// for every k of the clean run; after each call the Undo of each change card
// the call left is pressed, newest first, and the set compared with the one
// before the call.
export async function failEachCommand(rig: Rig, c: FailureCase): Promise<{ clean: Called; runs: FailureRun[] }> {
  const setUp = async () => {
    await rig.load(c.scenario());
    await c.prepare?.(rig);
  };
  const undoAll = async (records: ChangeRecord[]) => {
    const recorder = rig.recorder();
    for (const r of [...records].reverse()) await recorder.undo(r);
  };
  await setUp();
  const before = JSON.stringify(await rig.mix());
  const clean = await rig.call(c.tool, c.input);
  await undoAll(clean.records);
  const runs: FailureRun[] = [{ k: 0, command: "", outcome: clean.error ?? "done", same: JSON.stringify(await rig.mix()) === before, named: false, playing: false }];
  for (let k = 1; k <= clean.commands.length; ++k) {
    await setUp();
    const got = await rig.call(c.tool, c.input, { failAt: k });
    await undoAll(got.records);
    const after = await rig.mix();
    runs.push({
      k,
      command: clean.commands[k - 1],
      outcome: got.error ?? "done",
      same: JSON.stringify(after) === before,
      named: (got.error ?? "").includes("Not put back: ") || Array.isArray(got.value?.not_put_back),
      playing: after.is_playing === true,
    });
  }
  return { clean, runs };
}
