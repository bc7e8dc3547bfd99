// How the listening tools reach the instances of the product in the set:
// their readings files in the shared folder "live", their snapshots in
// "snapshots" and capture requests in "requests" (all through the files
// native), and Live's transport to play a range while they listen.
//
// Surface:
//   FilesStore, filesStore, filesStoreOver(request)
//       {list, read, write, remove} over orvellineFiles; without the plug-in
//       every call answers as empty
//   readJson(files, folder, file), readFolder(files, folder)
//   Reading, readingOf(value)          a readings file as the tools read it
//   freshReadings(ctx)                 the readings written in the last 5000 ms
//   withFaders(ctx, readings, bus)     the MixSources, each part with its fader
//   SnapshotFile, snapshotOf(file, value), snapshotFiles(files)
//   snapshotSource(snapshot)           a snapshot's MixSource (third octaves)
//   findSnapshot(files, name), referenceSnapshots(files, names)
//   deleteSnapshotFiles(ctx, name), snapshotStem(name)
//   findBus(readings, bus)
//   optionalNumber/Text/Boolean/Texts(input, key, what), RangeInput,
//   rangeInput(input), busInput(input); busProperty, heroesProperty,
//   loopBraceProperties (input schema properties several tools share)
//   listenRange(ctx, range), Playback,
//   startRange(ctx, range, playback), requestCapture(ctx, ...), awaitDone
//   Clock, realClock, Listening (one tool call's context), putBack, ignoring
//   randomUuid()
//
// Everything read here comes from other processes and is not trusted: a file
// that does not parse, has the wrong shape, or holds bad Base64 where a
// spectrum must be is left out as if it were not there, and nothing here
// throws on what a file holds. The tools' own failures are sentences for the
// model; what a tool could not put back is collected in ctx.leftOver so its
// answer can name it.
import { errorText, filesRequest, type Outcome } from "../backend/backend";
import { decodeFloats } from "../backend/records";
import { barToBeats, barsText } from "./bars";
import type { LiveCommand } from "./liveCommand";
import { number, readLiveSet, text, type LiveEntry } from "./liveSet";
import { noPowerDb, thirdOctaves, type MixSource, type Third } from "./mixLevels";
import { isBusName, readingSource, type ReadingsLike } from "./mixPicture";
import { isAbort, isObject, stoppedError, type ToolDef } from "./types";

type Obj = Record<string, unknown>;

// ---------------------------------------------------------------------------
// Time

// Wall time, and waits that end early, with the stop error, when the turn is
// stopped. Tests hand the tools a clock of their own.
export interface Clock {
  now(): number;
  sleep(ms: number, signal: AbortSignal): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms, signal) =>
    new Promise<void>((resolve, reject) => {
      if (signal.aborted) {
        reject(stoppedError());
        return;
      }
      const done = () => {
        signal.removeEventListener("abort", stop);
        resolve();
      };
      const timer = setTimeout(done, Math.max(0, ms));
      const stop = () => {
        clearTimeout(timer);
        reject(stoppedError());
      };
      signal.addEventListener("abort", stop, { once: true });
    }),
};

// A random (version 4) UUID from crypto.getRandomValues, which works where
// crypto.randomUUID does not (the web view's own scheme need not count as a
// secure context).
export function randomUuid(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// ---------------------------------------------------------------------------
// Files

export interface FilesStore {
  list(folder: string): Promise<string[]>;
  read(folder: string, file: string): Promise<string | null>;
  write(folder: string, file: string, text: string): Promise<void>;
  remove(folder: string, file: string): Promise<void>;
}

export const filesUnreachable = "Orvelline' files could not be reached.";

// The store over a request function that answers as the files native does
// ({ok, files | text | error}), the call's own failure, or null when there
// is no plug-in to ask.
export function filesStoreOver(request: (args: Obj) => Promise<Outcome | null>): FilesStore {
  const call = async (args: Obj): Promise<Obj | null> => {
    const r = await request(args);
    if (r === null) return null;
    if (!r.ok || !isObject(r.reply)) throw new Error(filesUnreachable);
    if (r.reply.ok !== true) throw new Error(text(r.reply.error) !== "" ? text(r.reply.error) : filesUnreachable);
    return r.reply;
  };
  return {
    async list(folder) {
      const reply = await call({ action: "list", folder });
      const files = reply?.files;
      return Array.isArray(files) ? files.filter((f): f is string => typeof f === "string") : [];
    },
    async read(folder, file) {
      const reply = await call({ action: "read", folder, file });
      const t = reply?.text;
      return typeof t === "string" && t !== "" ? t : null;
    },
    async write(folder, file, t) {
      await call({ action: "write", folder, file, text: t });
    },
    async remove(folder, file) {
      await call({ action: "remove", folder, file });
    },
  };
}

export const filesStore: FilesStore = filesStoreOver(filesRequest);

// A file's JSON object; null when it is missing, unreadable or not an object.
export async function readJson(files: FilesStore, folder: string, file: string): Promise<Obj | null> {
  let t: string | null;
  try {
    t = await files.read(folder, file);
  } catch {
    return null;
  }
  if (t === null) return null;
  try {
    const v: unknown = JSON.parse(t);
    return isObject(v) ? v : null;
  } catch {
    return null;
  }
}

// Every ".json" file of a folder that is not a capture's answer, parsed; the
// unreadable ones are left out.
export async function readFolder(files: FilesStore, folder: string): Promise<{ file: string; value: Obj }[]> {
  const names = (await files.list(folder)).filter((f) => f.endsWith(".json") && !f.endsWith(".done.json"));
  const out: { file: string; value: Obj }[] = [];
  for (const file of names) {
    const value = await readJson(files, folder, file);
    if (value !== null) out.push({ file, value });
  }
  return out;
}

// ---------------------------------------------------------------------------
// One tool call

export interface Listening {
  files: FilesStore;
  // Live commands of the tool's own work: none goes out once the turn is stopped.
  call: LiveCommand;
  // The same for putting things back, which goes on after a stop.
  command: LiveCommand;
  clock: Clock;
  signal: AbortSignal;
  // What could not be put back, each as a short sentence.
  leftOver: string[];
}

export const sleep = (ctx: Listening, ms: number): Promise<void> => ctx.clock.sleep(ms, ctx.signal);

// A clean-up step: a failure is noted for the answer, never thrown.
export async function putBack(ctx: Listening, what: string, step: () => Promise<unknown>): Promise<boolean> {
  try {
    await step();
    return true;
  } catch (e) {
    ctx.leftOver.push(`${what} (${errorText(e)})`);
    return false;
  }
}

// A step whose failure does not matter; a stop still ends the tool.
export async function ignoring(ctx: Listening, step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch (e) {
    if (isAbort(e) || ctx.signal.aborted) throw e;
  }
}

export const leftOverText = (leftOver: readonly string[]): string => `Not put back: ${leftOver.join("; ")}.`;

// A tool whose run gets a fresh context. What could not be put back is
// named: under not_put_back in an answer, after the sentence of a failure.
export function listeningTool(
  def: Omit<ToolDef, "run">,
  make: (signal: AbortSignal) => Listening,
  run: (ctx: Listening, input: Obj) => Promise<unknown>,
): ToolDef {
  return {
    ...def,
    async run(input, signal) {
      const ctx = make(signal);
      let result: unknown;
      try {
        result = await run(ctx, isObject(input) ? input : {});
      } catch (e) {
        if (ctx.leftOver.length === 0 || isAbort(e)) throw e;
        throw new Error(`${errorText(e)} ${leftOverText(ctx.leftOver)}`);
      }
      if (ctx.leftOver.length > 0 && isObject(result)) return { ...result, not_put_back: [...ctx.leftOver] };
      return result;
    },
  };
}

// ---------------------------------------------------------------------------
// Readings

export interface Reading {
  id: string;
  instance: string;
  version: string;
  updated: number;
  transport: { playing: boolean; bar: number | null };
  meters: Obj;
  bands: unknown[];
  trouble: unknown[];
  thirds: unknown[];
  dynamics: unknown[];
  key: Obj | null;
}

const optional = <T>(v: unknown, is: (x: unknown) => x is T, fallback: T): T | undefined =>
  v === undefined ? fallback : is(v) ? v : undefined;
const isArray = (v: unknown): v is unknown[] => Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// A readings file as the tools use it, or null when it lacks its instance
// name or writing time or holds a part of the wrong kind.
export function readingOf(v: unknown): Reading | null {
  if (!isObject(v) || typeof v.instance !== "string" || !isFiniteNumber(v.updated)) return null;
  const transport = optional(v.transport, isObject, {});
  const meters = optional(v.meters, isObject, {});
  const bands = optional(v.bands, isArray, []);
  const trouble = optional(v.trouble, isArray, []);
  const thirds = optional(v.thirds, isArray, []);
  const dynamics = optional(v.dynamics, isArray, []);
  const key = v.key === undefined ? null : isObject(v.key) ? v.key : undefined;
  if (transport === undefined || meters === undefined || bands === undefined || trouble === undefined) return null;
  if (thirds === undefined || dynamics === undefined || key === undefined) return null;
  return {
    id: text(v.id),
    instance: v.instance,
    version: text(v.version),
    updated: v.updated,
    transport: { playing: transport.playing === true, bar: isFiniteNumber(transport.bar) ? transport.bar : null },
    meters,
    bands,
    trouble,
    thirds,
    dynamics,
    key,
  };
}

export const freshMs = 5000;

// The readings of "live" written less than 5000 ms ago (and not stamped in
// the future: a clock that far ahead is no instance of this machine).
export async function freshReadings(ctx: Listening): Promise<Reading[]> {
  const now = ctx.clock.now();
  return (await readFolder(ctx.files, "live"))
    .map((f) => readingOf(f.value))
    .filter((r): r is Reading => r !== null && now - r.updated < freshMs && r.updated - now < freshMs);
}

export const notPublishing =
  "No Orvelline instance is publishing. Orvelline 0.11.0 or newer must be on the tracks to read (and the bus), with Live playing. Name each instance after its track in Orvelline so the readings say which part is which.";

// A reading's momentary loudness, when it gives one.
export const momentaryOf = (r: Reading): number | undefined => {
  const lufs = r.meters.lufs;
  return isObject(lufs) && isFiniteNumber(lufs.momentary) ? lufs.momentary : undefined;
};

export const shortOf = (r: Reading): number | undefined => {
  const lufs = r.meters.lufs;
  return isObject(lufs) && isFiniteNumber(lufs.short) ? lufs.short : undefined;
};

// The summed powers of a reading's seven band levels.
export function bandPower(r: Reading): number {
  let p = 0;
  for (const b of r.bands) if (isObject(b) && isFiniteNumber(b.db)) p += Math.pow(10, b.db / 10);
  return p;
}

export const lower = (s: string) => s.toLowerCase();

// A track is silent at the bus when it or a group around it is muted.
function silencedAtBus(set: ReturnType<typeof readLiveSet>, entry: LiveEntry): boolean {
  let e: LiveEntry | undefined = entry;
  for (let hops = 0; e !== undefined && hops <= set.tracks.length; ++hops) {
    if (e.muted) return true;
    if (e.group === "") return false;
    const group: string = e.group;
    e = set.tracks.find((t) => t.isGroup && t.name === group);
  }
  return false;
}

// The MixSource of a reading (readingSource's), the bus marked by the rule.
export const sourceOf = (r: Reading, bus?: string): MixSource => readingSource(r as unknown as ReadingsLike, bus);

// The sources of the readings; every part whose name is a track's (any case)
// gets that track's fader as faderDb. A muted track, one inside a muted
// group and one whose fader is down to -inf play nothing into the bus, so
// they get -140, never their level before the fader. Without get_tracks the
// sources go without faders.
export async function withFaders(ctx: Listening, readings: readonly Reading[], bus?: string): Promise<MixSource[]> {
  const sources = readings.map((r) => sourceOf(r, bus));
  let set: ReturnType<typeof readLiveSet>;
  try {
    set = readLiveSet(await ctx.call("get_tracks"));
  } catch (e) {
    if (isAbort(e) || ctx.signal.aborted) throw e;
    return sources;
  }
  const entries = [...set.tracks, ...set.returns];
  for (const s of sources) {
    if (s.bus) continue;
    const entry = entries.find((e) => lower(e.name) === lower(s.name));
    if (entry === undefined) continue;
    const reading = entry.volumeDb.replace("dB", "").trim();
    if (silencedAtBus(set, entry) || /^-\s*inf/i.test(reading)) s.faderDb = noPowerDb;
    else if (reading !== "" && Number.isFinite(Number(reading))) s.faderDb = Number(reading);
  }
  return sources;
}

// The mix-bus reading: the one named bus (any case) when a name is given,
// else the first named like a mix bus.
export function findBus(readings: readonly Reading[], bus?: string): Reading {
  const found =
    bus !== undefined && bus !== "" ? readings.find((r) => lower(r.instance) === lower(bus)) : readings.find((r) => isBusName(r.instance));
  if (found !== undefined) return found;
  throw new Error(
    `No Orvelline on the mix bus${bus !== undefined && bus !== "" ? ` called ${bus}` : ""} (instances: ${readings.map((r) => r.instance).join(", ")}). Put one on the master, or name it with bus.`,
  );
}

// ---------------------------------------------------------------------------
// Snapshots

export interface SnapshotFile {
  file: string;
  name: string;
  created: string;
  source: string;
  sampleRate: number;
  block: number;
  spectrum: Float32Array;
  spaceL: Float32Array | null;
  spaceR: Float32Array | null;
  lufsI: number;
  lufsS: number;
  truePeak: number;
  rms: number;
  peak: number;
  correlation: number;
}

// A snapshot file as the store reads it (missing numbers take the store's
// defaults), or null when it is no snapshot: no name, a spectrum of fewer
// than three values or in bad Base64, a rate or block that is not positive,
// or a field of the wrong kind. Bad Base64 in spaceL or spaceR loses only
// that array.
export function snapshotOf(file: string, v: unknown): SnapshotFile | null {
  if (!isObject(v) || typeof v.name !== "string" || v.name === "") return null;
  const texts = ["created", "source", "spectrum", "spaceL", "spaceR"];
  if (texts.some((k) => v[k] !== undefined && typeof v[k] !== "string")) return null;
  const numbers: Record<string, number> = { sampleRate: 48000, block: 8192, lufsI: -100, lufsS: -100, truePeak: 0, rms: 0, peak: 0, correlation: 0 };
  for (const k of Object.keys(numbers)) {
    if (v[k] === undefined) continue;
    if (!isFiniteNumber(v[k])) return null;
    numbers[k] = v[k] as number;
  }
  const spectrum = decodeFloats(v.spectrum);
  if (spectrum === null || spectrum.length < 3 || !(numbers.sampleRate > 0) || !(Math.trunc(numbers.block) > 0)) return null;
  return {
    file,
    name: v.name,
    created: text(v.created),
    source: text(v.source),
    sampleRate: numbers.sampleRate,
    block: Math.trunc(numbers.block),
    spectrum,
    spaceL: decodeFloats(v.spaceL),
    spaceR: decodeFloats(v.spaceR),
    lufsI: numbers.lufsI,
    lufsS: numbers.lufsS,
    truePeak: numbers.truePeak,
    rms: numbers.rms,
    peak: numbers.peak,
    correlation: numbers.correlation,
  };
}

export async function snapshotFiles(files: FilesStore): Promise<SnapshotFile[]> {
  return (await readFolder(files, "snapshots")).map((f) => snapshotOf(f.file, f.value)).filter((s): s is SnapshotFile => s !== null);
}

// 2^(1/6), written out as the readings publisher writes it, so every copy of
// the third-octave edges comes out the same.
const thirdK = 1.122462048309373;

// dB of the summed powers of the bins lo <= hz < hi of one array (bin 0 and
// values that are not finite count nothing); -140 for no power.
function binsLevel(values: Float32Array | null, binHz: number, lo: number, hi: number): number {
  if (values === null) return noPowerDb;
  let sum = 0;
  for (let i = Math.max(1, Math.floor(lo / binHz)); i < values.length && i * binHz < hi; ++i) {
    const v = values[i];
    if (i * binHz >= lo && Number.isFinite(v)) sum += Math.pow(10, v / 10);
  }
  return sum > 0 ? Math.max(10 * Math.log10(sum), noPowerDb) : noPowerDb;
}

const holdsBin = (count: number, binHz: number, lo: number, hi: number): boolean => {
  for (let i = Math.max(1, Math.floor(lo / binHz)); i < count && i * binHz < hi; ++i) if (i * binHz >= lo) return true;
  return false;
};

const ampDb = (x: number): number => (x > 0 ? 20 * Math.log10(x) : noPowerDb);

// The third octaves of a snapshot's spectra as the readings publisher makes
// its own: each third [lo, hi) with lo = max(centre / k, the third below's
// hi), so no bin counts in two thirds; a centre whose third holds no bin of
// the spectrum is left out (at 48 kHz and 8192 points the 20 Hz third is
// narrower than a bin), never given a level it does not have.
export function snapshotSource(s: SnapshotFile): MixSource {
  const binHz = s.sampleRate / s.block;
  const thirds: Third[] = [];
  let below = 0;
  for (const hz of thirdOctaves) {
    const lo = Math.max(hz / thirdK, below);
    const hi = hz * thirdK;
    below = hi;
    if (!holdsBin(s.spectrum.length, binHz, lo, hi)) continue;
    thirds.push({ hz, db: binsLevel(s.spectrum, binHz, lo, hi), l: binsLevel(s.spaceL, binHz, lo, hi), r: binsLevel(s.spaceR, binHz, lo, hi) });
  }
  return {
    name: s.name,
    thirds,
    crestDb: ampDb(s.peak) - ampDb(s.rms),
    truePeakDb: ampDb(s.truePeak),
    correlation: s.correlation,
    lufs: { short: s.lufsS, integrated: s.lufsI },
  };
}

const joinNames = (names: readonly string[]): string => (names.length > 0 ? names.join(", ") : "none");

export function pickSnapshot(all: readonly SnapshotFile[], name: string): SnapshotFile {
  const want = lower(name);
  const found = all.find((s) => lower(s.name) === want) ?? all.find((s) => lower(s.name).includes(want));
  if (found !== undefined) return found;
  throw new Error(`No Orvelline snapshot called ${name} (have: ${joinNames(all.map((s) => s.name))})`);
}

export const findSnapshot = async (files: FilesStore, name: string): Promise<SnapshotFile> => pickSnapshot(await snapshotFiles(files), name);

export const noReferences =
  "Orvelline has no reference snapshots yet: play a mix you like into Orvelline and capture it from its Compare menu.";

// The named snapshots, else every one Tallisk did not capture.
export async function referenceSnapshots(files: FilesStore, names?: readonly string[]): Promise<SnapshotFile[]> {
  const all = await snapshotFiles(files);
  const refs = names !== undefined && names.length > 0 ? names.map((n) => pickSnapshot(all, n)) : all.filter((s) => !s.source.startsWith("Tallisk:"));
  if (refs.length === 0) throw new Error(noReferences);
  return refs;
}

// Removes every snapshot file whose name field is the name.
export async function deleteSnapshotFiles(ctx: Listening, name: string): Promise<void> {
  for (const f of await readFolder(ctx.files, "snapshots"))
    if (f.value.name === name) await putBack(ctx, `the snapshot ${name} is still saved`, () => ctx.files.remove("snapshots", f.file));
}

// The file stem the snapshot store saves a name under.
export const snapshotStem = (name: string): string => name.trim().replace(/["#@,;:<>*^|?\\/]/g, "").slice(0, 64);

// ---------------------------------------------------------------------------
// Tool inputs

export interface RangeInput {
  loop: boolean;
  fromBar?: number;
  listenSeconds?: number;
}

export function optionalNumber(input: Obj, key: string, what: string): number | undefined {
  const v = input[key];
  if (v === undefined || v === null) return undefined;
  if (!isFiniteNumber(v)) throw new Error(`${key} is ${what}.`);
  return v;
}

export function optionalText(input: Obj, key: string, what: string): string | undefined {
  const v = input[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw new Error(`${key} is ${what}.`);
  return v;
}

export function optionalBoolean(input: Obj, key: string): boolean | undefined {
  const v = input[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "boolean") throw new Error(`${key} is true or false.`);
  return v;
}

export function optionalTexts(input: Obj, key: string, what: string): string[] | undefined {
  const v = input[key];
  if (v === undefined || v === null) return undefined;
  if (!Array.isArray(v) || !v.every((x) => typeof x === "string")) throw new Error(`${key} is ${what}.`);
  return v as string[];
}

export function rangeInput(input: Obj): RangeInput {
  const range = optionalText(input, "range", 'only "loop" (judge the loop brace)');
  if (range !== undefined && range !== "loop") throw new Error('range takes only "loop" (the loop brace); to play from a bar, give play_from_bar.');
  const fromBar = optionalNumber(input, "play_from_bar", "a bar number (1 = the first bar)");
  if (fromBar !== undefined && fromBar < 1) throw new Error("play_from_bar is a bar number (1 = the first bar).");
  const listenSeconds = optionalNumber(input, "listen_seconds", "a number of seconds");
  if (listenSeconds !== undefined && !(listenSeconds > 0)) throw new Error("listen_seconds is a number of seconds.");
  return { loop: range === "loop", fromBar, listenSeconds };
}

export const busInput = (input: Obj): string | undefined => optionalText(input, "bus", "the mix-bus instance's name");

// Input schema properties several tools share.
export const busProperty = { bus: { type: "string", description: "the mix-bus instance's name" } };
export const heroesProperty = { heroes: { type: "array", items: { type: "string" }, description: "the main-character part(s), by Orvelline instance name" } };
export const loopBraceProperties = {
  range: { type: "string", enum: ["loop"], description: "loop: play just the loop brace (select a range in Live, Ctrl+L) and judge that" },
  play_from_bar: { type: "number" },
  listen_seconds: { type: "number" },
};

// ---------------------------------------------------------------------------
// Playing a range

export const noLoopText = "No loop brace set: select the range in Live and press Ctrl+L (Cmd+L).";
export const notPlayingText = "Live is not playing: start the section to judge (or pass range: loop, or play_from_bar).";

const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));
const obj = (v: unknown): Obj => (isObject(v) ? v : {});
export const tempoOf = (session: unknown): number => {
  const t = number(obj(session).tempo, 0);
  return t > 0 ? t : 120;
};

// What a tool started in Live, to be taken back on every way out.
export class Playback {
  started = false;
  // The loop switch was off and this call switched it on.
  loopWasOff = false;

  async stop(ctx: Listening): Promise<void> {
    if (this.started) {
      this.started = false;
      await putBack(ctx, "Live is still playing", () => ctx.command("stop_playback"));
    }
    if (this.loopWasOff) {
      this.loopWasOff = false;
      await putBack(ctx, "Live's loop is still switched on", () => ctx.command("set_loop", { on: false }));
    }
  }
}

// The loop brace from get_selection: start and length in beats, and the
// switch; fails when no brace is set.
export async function loopBrace(ctx: Listening): Promise<{ start: number; length: number; on: boolean }> {
  const loop = obj(obj(await ctx.call("get_selection")).loop);
  const start = number(loop.start, 0);
  const length = number(loop.length, 0);
  if (!(length > 0)) throw new Error(noLoopText);
  return { start, length, on: loop.on === true };
}

// Starts the range the input asks for. Listening (listen true) waits for the
// range to sound; starting only (listen false) checks that Live plays when
// no range is given. The pause to listen for, and the section's label.
async function playRange(ctx: Listening, range: RangeInput, playback: Playback, listen: boolean): Promise<{ waitMs: number; section?: string }> {
  if (range.loop || range.fromBar !== undefined) await ignoring(ctx, () => ctx.call("set_song", { back_to_arranger: false }));
  if (range.loop) {
    const brace = await loopBrace(ctx);
    const session = await ctx.call("get_session_info");
    if (!brace.on) playback.loopWasOff = true;
    await ignoring(ctx, () => ctx.call("set_loop", { on: true, start: brace.start, length: brace.length }));
    playback.started = true;
    await ctx.call("play_from", { beats: brace.start });
    const seconds = range.listenSeconds ?? (brace.length * 60) / tempoOf(session);
    return { waitMs: listen ? clamp(seconds, 3, 20) * 1000 : 0, section: barsText(brace.start, brace.length, session) };
  }
  if (range.fromBar !== undefined) {
    const session = await ctx.call("get_session_info");
    playback.started = true;
    await ctx.call("play_from", { beats: barToBeats(range.fromBar, session) });
    return { waitMs: listen ? clamp(range.listenSeconds ?? 4, 2, 20) * 1000 : 0, section: `from bar ${range.fromBar}` };
  }
  if (!listen && obj(await ctx.call("get_session_info")).is_playing !== true) throw new Error(notPlayingText);
  return { waitMs: 0 };
}

// Starts playback of the range, or checks that Live plays; true when this
// call started playback (playback.stop takes it back).
export async function startRange(ctx: Listening, range: RangeInput, playback: Playback): Promise<boolean> {
  await playRange(ctx, range, playback, false);
  return playback.started;
}

// Plays the range (when one is given) and reads the instances once it
// sounds: while every fresh reading is under -60 LUFS momentary, it reads
// again every 500 ms, at most 24 times. Playback it started stops before it
// answers, also when it fails or is stopped.
export async function listenRange(ctx: Listening, range: RangeInput): Promise<{ all: Reading[]; section?: string }> {
  const playback = new Playback();
  let all: Reading[];
  let section: string | undefined;
  try {
    const played = await playRange(ctx, range, playback, true);
    section = played.section;
    if (played.waitMs > 0) await sleep(ctx, played.waitMs);
    all = await freshReadings(ctx);
    const quiet = (r: Reading) => {
      const m = momentaryOf(r);
      return m !== undefined && m < -60;
    };
    for (let n = 0; n < 24 && all.length > 0 && all.every(quiet); ++n) {
      await sleep(ctx, 500);
      all = await freshReadings(ctx);
    }
  } finally {
    await playback.stop(ctx);
  }
  if (all.length === 0) throw new Error(notPublishing);
  return section !== undefined ? { all, section } : { all };
}

// ---------------------------------------------------------------------------
// Captures

export interface CaptureDone {
  ok: boolean;
  snapshot: string;
  error: string;
}

// Waits for the answer to request <id>: every everyMs it reads
// <id>.done.json, removes it once there and returns it; null when limitMs
// pass first. A stop removes the request, so no instance takes it later.
export async function awaitDone(ctx: Listening, id: string, limitMs: number, everyMs: number): Promise<CaptureDone | null> {
  const start = ctx.clock.now();
  try {
    for (;;) {
      const done = await readJson(ctx.files, "requests", `${id}.done.json`);
      if (done !== null) {
        await putBack(ctx, `the answer ${id}.done.json is still in the requests folder`, () => ctx.files.remove("requests", `${id}.done.json`));
        return { ok: done.ok === true && typeof done.snapshot === "string" && done.snapshot !== "", snapshot: text(done.snapshot), error: text(done.error) };
      }
      if (ctx.clock.now() - start >= limitMs) return null;
      await sleep(ctx, everyMs);
    }
  } catch (e) {
    if (isAbort(e) || ctx.signal.aborted) await putBack(ctx, "the capture request is still waiting", () => ctx.files.remove("requests", `${id}.json`));
    throw e;
  }
}

export const couldNotCapture = (done: CaptureDone): string => `Orvelline could not capture: ${done.error !== "" ? done.error : "unknown"}`;

// The snapshot a capture saved, by the name its answer gives.
export async function capturedSnapshot(files: FilesStore, name: string): Promise<SnapshotFile> {
  const all = await snapshotFiles(files);
  const found = all.find((s) => s.name === name) ?? all.find((s) => lower(s.name) === lower(name));
  if (found === undefined) throw new Error(`Orvelline saved the snapshot ${name}, but it cannot be read.`);
  return found;
}

// Has an instance capture a snapshot by a request and answers its source;
// the snapshot is deleted afterwards unless keep.
export async function requestCapture(ctx: Listening, target: string, name: string, seconds: number, keep = false): Promise<MixSource> {
  const id = randomUuid();
  await ctx.files.write("requests", `${id}.json`, JSON.stringify({ id, target, name, seconds }, null, 2));
  const done = await awaitDone(ctx, id, (seconds + 30) * 1000, 300);
  if (done === null) {
    await putBack(ctx, "the capture request is still waiting", () => ctx.files.remove("requests", `${id}.json`));
    throw new Error(`No Orvelline instance called ${target} took the capture.`);
  }
  if (!done.ok) throw new Error(couldNotCapture(done));
  const snapshot = await capturedSnapshot(ctx.files, done.snapshot);
  if (!keep) await deleteSnapshotFiles(ctx, snapshot.name);
  return snapshotSource(snapshot);
}

export { clamp, obj };
