// The Live set as the assistant's tools read it from the Remote Script's
// get_tracks answer, and the pure rules on it: the track a name the model
// gives means, a device on a track, the compact track for get_mix, pan texts,
// the number a display shows, and which device a load added.
//
// readLiveSet(result) → LiveSet {tracks, returns, master}: every entry with
//   its kind, index (-1 for Main), fader (raw and Live's text), pan, sends and
//   devices; whatever Live left out reads as empty.
// resolveTrack(set, text) → the entry, or throws a sentence for the model.
// resolveDevice(entry, ref, position?) → the device, or throws; with position
//   a number counts from 1 (the tools' form), else it is the device's index.
// placeParams(entry) → the command parameters that address the entry.
// trackSummary(entry, returns) → get_mix's form of one entry.
// addedDevice(before, after, at?) → the index in after of the device a load
//   added, found by comparing the two chains (never by name alone: a track may
//   already hold a device of that name), -1 when none was added. Every tool
//   that loads a device and later removes or moves it finds it here.
import { normaliseLiveTrack, type LiveDevice } from "../backend/backend";
import { isObject } from "./types";

export type { LiveDevice };

export interface LiveSend {
  index: number;
  value: number;
  display: string;
}

export interface LiveEntry {
  index: number;
  kind: "track" | "return" | "master";
  name: string;
  // Tracks only: "audio", "midi" or "group".
  type: string;
  isGroup: boolean;
  // The enclosing group's name, "" outside a group.
  group: string;
  volume: number;
  // Live's text for the fader ("-3.0 dB", "-inf dB"), "" when not given.
  volumeDb: string;
  pan: number;
  muted: boolean;
  soloed: boolean;
  sends: LiveSend[];
  devices: LiveDevice[];
}

export interface LiveSet {
  tracks: LiveEntry[];
  returns: LiveEntry[];
  master: LiveEntry | null;
}

// The value when it is a finite number, else the fallback.
export const number = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
// The value when it is a string, else the fallback.
export const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);

const objects = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isObject) : []);

function readEntry(t: Record<string, unknown>, kind: LiveEntry["kind"]): LiveEntry {
  const base = normaliseLiveTrack(t);
  return {
    index: kind === "master" ? -1 : base.index,
    kind,
    name: base.name,
    type: base.type ?? "",
    isGroup: t.is_group === true,
    group: text(t.group),
    volume: base.volume,
    volumeDb: text(t.volume_db),
    pan: base.pan,
    muted: base.muted,
    soloed: base.soloed,
    sends: objects(t.sends).map((s) => ({ index: number(s.index, 0), value: number(s.value, 0), display: text(s.display) })),
    devices: base.devices,
  };
}

export function readLiveSet(result: unknown): LiveSet {
  const r = isObject(result) ? result : {};
  return {
    tracks: objects(r.tracks).map((t) => readEntry(t, "track")),
    returns: objects(r.returns).map((t) => readEntry(t, "return")),
    master: isObject(r.master) ? readEntry(r.master, "master") : null,
  };
}

// A device list as a command answers it (load_device, move_device).
export const readDevices = (list: unknown): LiveDevice[] =>
  objects(list).map((d, i) => ({
    index: number(d.index, i),
    name: text(d.name),
    className: text(d.class_name),
    active: d.active !== false,
    orvelline: Boolean(d.orvelline),
  }));

const mainEntry = (set: LiveSet): LiveEntry =>
  set.master ?? {
    index: -1,
    kind: "master",
    name: "Main",
    type: "",
    isGroup: false,
    group: "",
    volume: 0,
    volumeDb: "",
    pan: 0,
    muted: false,
    soloed: false,
    sends: [],
    devices: [],
  };

const mainWords = new Set(["main", "master", "mix bus", "mixbus", "stereo out"]);

export function resolveTrack(set: LiveSet, given: unknown): LiveEntry {
  const raw = text(given);
  const t = raw.trim().toLowerCase();
  if (t === "") throw new Error("Name the track.");
  if (mainWords.has(t)) return mainEntry(set);
  const all = [...set.tracks, ...set.returns];
  const exact = all.find((e) => e.name.toLowerCase() === t);
  if (exact !== undefined) return exact;
  const letter = /^(?:(?:return|send) )?([a-l])$/.exec(t);
  if (letter !== null) {
    const r = set.returns.find((e) => e.index === letter[1].charCodeAt(0) - 97);
    if (r !== undefined) return r;
  }
  const containing = all.filter((e) => e.name.toLowerCase().includes(t));
  if (containing.length === 1) return containing[0];
  if (/^\d+$/.test(t)) {
    const byNumber = set.tracks.find((e) => e.index === Number(t) - 1);
    if (byNumber !== undefined) return byNumber;
  }
  if (containing.length > 1) throw new Error(`"${raw}" could be ${containing.map((e) => e.name).join(", ")}: name one.`);
  throw new Error(`No track called "${raw}" (have: ${[...all.map((e) => e.name), "Main"].join(", ")}).`);
}

export function placeParams(entry: LiveEntry): Record<string, number> {
  if (entry.kind === "return") return { return_index: entry.index };
  if (entry.kind === "master") return { track_index: -1 };
  return { track_index: entry.index };
}

export function resolveDevice(entry: LiveEntry, ref: unknown, position = false): LiveDevice {
  const devices = entry.devices;
  let found: LiveDevice | undefined;
  if (typeof ref === "number") {
    const index = position ? ref - 1 : ref;
    found = devices.find((d) => d.index === index);
  } else if (typeof ref === "string") {
    const want = ref.trim().toLowerCase();
    const fromEnd = [...devices].reverse();
    found =
      fromEnd.find((d) => d.name.toLowerCase() === want) ??
      (want === "" ? undefined : fromEnd.find((d) => d.name.toLowerCase().includes(want) || d.className.toLowerCase() === want));
  } else {
    throw new Error(`Name the device on ${entry.name}, or give its position (1 = first).`);
  }
  if (found === undefined) {
    const names = devices.length > 0 ? devices.map((d) => d.name).join(", ") : "none";
    throw new Error(`${entry.name} has no device ${JSON.stringify(ref)} (has: ${names}).`);
  }
  return found;
}

export function panText(pan: number): string {
  if (Math.abs(pan) < 0.005) return "C";
  return `${Math.round(Math.abs(pan) * 50)}${pan < 0 ? "L" : "R"}`;
}

export function trackSummary(entry: LiveEntry, returns: LiveEntry[]): Record<string, unknown> {
  const s: Record<string, unknown> = { name: entry.name };
  if (entry.kind === "track") s.type = entry.isGroup ? "group" : entry.type;
  else s.kind = entry.kind;
  if (entry.group !== "") s.in_group = entry.group;
  s.volume = entry.volumeDb !== "" ? entry.volumeDb : entry.volume;
  s.pan = panText(entry.pan);
  if (entry.muted) s.muted = true;
  if (entry.soloed) s.soloed = true;
  const up = entry.sends.filter((x) => x.value > 0);
  if (up.length > 0)
    s.sends = Object.fromEntries(up.map((x) => [returns.find((r) => r.index === x.index)?.name ?? `Send ${x.index}`, x.display]));
  s.devices = entry.devices.map((d) => (d.active ? d.name : `${d.name} (off)`));
  return s;
}

// The number a display text shows, as the Remote Script reads it: the first
// run of digits, dots and minus signs, times 1000 when a "k" follows ("2.50
// kHz" is 2500); null when there is none ("-inf dB", "Off").
export function displayNumber(display: string): number | null {
  const t = display.trim().toLowerCase();
  const run = /[\d.-]+/.exec(t);
  if (run === null || run[0] === "-" || run[0] === ".") return null;
  const n = Number(run[0]);
  if (!Number.isFinite(n)) return null;
  return t.slice(run.index + run[0].length).trim().startsWith("k") ? n * 1000 : n;
}

// The devices a chain could have gained one at: every index whose removal
// gives the chain before. Devices are told apart by name and class only, so
// a load beside devices like it leaves several; then the place the load was
// aimed at wins, else the last of them (Live puts a loaded device after the
// selected one, and a device just loaded is the selected one).
export function addedDevice(before: readonly LiveDevice[], after: readonly LiveDevice[], at?: number): number {
  if (after.length !== before.length + 1) return -1;
  const same = (a: LiveDevice, b: LiveDevice) => a.name === b.name && a.className === b.className;
  let prefix = 0;
  while (prefix < before.length && same(before[prefix], after[prefix])) ++prefix;
  let suffix = 0;
  while (suffix < before.length && same(before[before.length - 1 - suffix], after[after.length - 1 - suffix])) ++suffix;
  const first = after.length - 1 - suffix;
  if (first > prefix) return -1;
  const lo = Math.max(0, first);
  if (at !== undefined && at >= lo && at <= prefix) return at;
  return prefix;
}
