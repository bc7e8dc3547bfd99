// The five listening tools that change Live while they measure:
// mix_contribution mutes parts in turn and captures the bus, duck_check
// silences the key of the sidechains, try_move makes a move and reads before
// and after, mix_fix cuts clashes in a closed loop and keeps only cuts that
// help, and mix_target plans (and on request applies) EQ steps toward a
// reference. Every change made only to measure is taken back on every way out
// (a failure, a stop); what cannot be taken back is named in the answer.
//
// Surface:
//   measuringTools(make, hold) → {mixContribution, duckCheck, tryMove, mixFix, mixTarget}
//   Changes                        measuring changes, taken back newest first
//   parseMoves(list), applyMoves(ctx, moves), resolveMovePlace(move, set)
//   freeEqBand(ctx, trackIndex)    a free EQ Eight band in front of the track's instance
//   applyTargetMoves(ctx, moves)   planned target moves made; one line each
//   sameCollision(a, b), cutPlan(lo_hz, hi_hz)
// Devices are found by comparing chains (a loaded device is the one the
// chain gained, never the index load_device names), and what is taken back
// is found again by name in the set as it stands then, so a track the user
// moved meanwhile is still the one put back.
import type { Holding } from "./changes";
import type { Collision } from "./collisions";
import {
  bandPower,
  busInput,
  busProperty,
  clamp,
  findBus,
  freshReadings,
  heroesProperty,
  listenRange,
  listeningTool,
  loopBrace,
  loopBraceProperties,
  lower,
  notPublishing,
  obj,
  optionalBoolean,
  optionalNumber,
  optionalText,
  optionalTexts,
  Playback,
  putBack,
  rangeInput,
  requestCapture,
  sleep,
  snapshotFiles,
  pickSnapshot,
  snapshotSource,
  sourceOf,
  startRange,
  tempoOf,
  withFaders,
  type Listening,
  type RangeInput,
  type Reading,
} from "./listenAccess";
import { addedDevice, number, placeParams, readDevices, readLiveSet, text, type LiveDevice, type LiveEntry, type LiveSet } from "./liveSet";
import { instanceOf, loadInFront } from "./liveTools";
import { mixCheck } from "./mixCheck";
import { bandLevels, dbOfPower, fixed, rounded, sevenBands, type MixSource } from "./mixLevels";
import { contributionRegions, mixPicture, pictureChange } from "./mixPicture";
import { corridorSource, planTarget, type TargetMove } from "./references";
import { isObject, type ToolDef } from "./types";

type Obj = Record<string, unknown>;
type Ref = Record<string, number>;
const productWord = "orvelline";
const companionWord = "tallisk";

// ---------------------------------------------------------------------------
// Taking measuring changes back

// Where an entry is now: the one of that name in the same list when there is
// exactly one (the user may have moved tracks), else where it was.
function placeNow(set: LiveSet | null, was: LiveEntry): { ref: Ref; entry: LiveEntry | undefined } {
  if (was.kind === "master") return { ref: { track_index: -1 }, entry: set?.master ?? undefined };
  if (set !== null) {
    const list = was.kind === "return" ? set.returns : set.tracks;
    const same = list.filter((e) => e.name === was.name);
    if (same.length === 1) return { ref: placeParams(same[0]), entry: same[0] };
    return { ref: placeParams(was), entry: list.find((e) => e.index === was.index) };
  }
  return { ref: placeParams(was), entry: undefined };
}

const sameDevice = (a: LiveDevice, b: LiveDevice) => a.name === b.name && a.className === b.className;

// A device's address now: the device at its index when it is still that
// device, else the only one like it on the track; else it cannot be found.
function deviceNow(set: LiveSet | null, was: LiveEntry, device: LiveDevice): Ref {
  const { ref, entry } = placeNow(set, was);
  if (set === null || entry === undefined) return { ...ref, device_index: device.index };
  const there = entry.devices.find((d) => d.index === device.index);
  if (there !== undefined && sameDevice(there, device)) return { ...ref, device_index: there.index };
  const like = entry.devices.filter((d) => sameDevice(d, device));
  if (like.length === 1) return { ...ref, device_index: like[0].index };
  throw new Error(`the ${device.name} is no longer where it was on ${was.name}`);
}

// The set as it stands now, or null when Live could not list it.
async function setNow(ctx: Listening): Promise<LiveSet | null> {
  try {
    return readLiveSet(await ctx.command("get_tracks"));
  } catch {
    return null;
  }
}

interface Change {
  what: string;
  back(set: LiveSet | null): Promise<unknown>;
}

// Changes made to measure, each with how to take it back (given the set as
// it stands then, or null when it could not be read), newest first.
export class Changes {
  private list: Change[] = [];

  add(what: string, back: (set: LiveSet | null) => Promise<unknown>): Change {
    const c = { what, back };
    this.list.push(c);
    return c;
  }

  forget(c: Change): void {
    this.list = this.list.filter((x) => x !== c);
  }

  get size(): number {
    return this.list.length;
  }

  async putBackAll(ctx: Listening): Promise<void> {
    if (this.list.length === 0) return;
    const list = this.list.reverse();
    this.list = [];
    const set = await setNow(ctx);
    for (const c of list) await putBack(ctx, c.what, () => c.back(set));
  }
}

// ---------------------------------------------------------------------------
// Moves

export interface Move {
  track_name?: string;
  track_index?: number;
  return_name?: string;
  return_index?: number;
  volume_db?: number;
  pan?: number;
  mute?: boolean;
  send_index?: number;
  send_db?: number;
  device_index?: number;
  device_on?: boolean;
  parameter?: string;
  value?: number;
  target_display?: number;
}

export const noMoveText =
  "No move given: each move names a track (track_name, track_index, return_name or -1 for Main) and volume_db, pan, mute, send_index + send_db, or device_index with device_on or parameter + value / target_display.";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isIndex = (v: unknown): v is number => isNum(v) && Number.isInteger(v);

// The moves as given, each checked before any is made.
export function parseMoves(list: unknown): Move[] {
  if (!Array.isArray(list) || list.length === 0) throw new Error("moves is a list of at least one move");
  return list.map((m, i) => {
    const n = i + 1;
    if (!isObject(m)) throw new Error(`Move ${n} is not an object: give {track_name, and what to move}.`);
    const move: Move = {};
    if (m.track_name !== undefined) {
      if (typeof m.track_name !== "string" || m.track_name === "") throw new Error(`Move ${n}: track_name is a track's name.`);
      move.track_name = m.track_name;
    } else if (m.return_name !== undefined) {
      if (typeof m.return_name !== "string" || m.return_name === "") throw new Error(`Move ${n}: return_name is a return's name.`);
      move.return_name = m.return_name;
    } else if (m.return_index !== undefined) {
      if (!isIndex(m.return_index)) throw new Error(`Move ${n}: return_index is a whole number (0 = the first return).`);
      move.return_index = m.return_index;
    } else if (m.track_index !== undefined) {
      if (!isIndex(m.track_index) || m.track_index < -1) throw new Error(`Move ${n}: track_index is a whole number (-1 for Main).`);
      move.track_index = m.track_index;
    } else throw new Error(`Move ${n} names no place: give track_name, track_index (-1 for Main), return_name or return_index.`);
    if (m.volume_db !== undefined) {
      if (!isNum(m.volume_db)) throw new Error(`Move ${n}: volume_db is a number of dB.`);
      move.volume_db = m.volume_db;
    }
    if (m.pan !== undefined) {
      if (!isNum(m.pan) || m.pan < -1 || m.pan > 1) throw new Error(`Move ${n}: pan runs from -1 (left) to 1 (right).`);
      move.pan = m.pan;
    }
    if (m.mute !== undefined) {
      if (typeof m.mute !== "boolean") throw new Error(`Move ${n}: mute is true or false.`);
      move.mute = m.mute;
    }
    if (m.send_index !== undefined || m.send_db !== undefined) {
      if (!isIndex(m.send_index) || m.send_index < 0 || !isNum(m.send_db)) throw new Error(`Move ${n}: a send move gives send_index (0 = the first return) and send_db.`);
      move.send_index = m.send_index;
      move.send_db = m.send_db;
    }
    if (m.chain_path !== undefined && !(Array.isArray(m.chain_path) && m.chain_path.length === 0))
      throw new Error(
        `Move ${n}: chain_path cannot be reached. Live's Remote Script addresses only the devices on a track's own chain, so this would move the track's device ${String(m.device_index)} instead of the one inside the rack. Move the rack's macro, or the device on its own track.`,
      );
    if (m.device_index !== undefined) {
      if (!isIndex(m.device_index) || m.device_index < 0) throw new Error(`Move ${n}: device_index is a device's position in the chain (0 = the first).`);
      move.device_index = m.device_index;
      if (m.device_on !== undefined) {
        if (typeof m.device_on !== "boolean") throw new Error(`Move ${n}: device_on is true or false.`);
        move.device_on = m.device_on;
      } else if (m.parameter !== undefined) {
        if (typeof m.parameter !== "string" || m.parameter === "") throw new Error(`Move ${n}: parameter is a parameter's name.`);
        move.parameter = m.parameter;
        if (isNum(m.target_display)) move.target_display = m.target_display;
        else if (isNum(m.value)) move.value = m.value;
        else throw new Error(`Move ${n}: give the parameter a value or a target_display.`);
      } else throw new Error(`Move ${n}: with device_index give device_on, or parameter with value or target_display.`);
    }
    const acts = ["volume_db", "pan", "mute", "send_index", "device_index"] as const;
    if (!acts.some((k) => move[k] !== undefined)) throw new Error(noMoveText);
    return move;
  });
}

const findByName = (list: readonly LiveEntry[], name: string): LiveEntry | undefined =>
  list.find((e) => e.name === name) ?? list.find((e) => lower(e.name) === lower(name));

export function resolveMovePlace(move: Move, set: LiveSet): { ref: Ref; t: LiveEntry } {
  if (move.return_name !== undefined || move.return_index !== undefined) {
    const t = move.return_name !== undefined ? findByName(set.returns, move.return_name) : set.returns.find((e) => e.index === move.return_index);
    if (t === undefined) throw new Error(`No return ${move.return_name ?? String(move.return_index)} (returns: ${set.returns.map((e) => e.name).join(", ")})`);
    return { ref: { return_index: t.index }, t };
  }
  if (move.track_name !== undefined) {
    const t = findByName(set.tracks, move.track_name);
    if (t === undefined) throw new Error(`No track called "${move.track_name}" in the set now; call get_mix`);
    return { ref: { track_index: t.index }, t };
  }
  if (move.track_index === -1) {
    const t = set.master;
    if (t === null) throw new Error("Live did not list Main.");
    return { ref: { track_index: -1 }, t };
  }
  const t = set.tracks.find((e) => e.index === move.track_index);
  if (t === undefined) throw new Error(`Track ${String(move.track_index)} does not exist`);
  return { ref: { track_index: t.index }, t };
}

const parameterList = (answer: unknown): Obj[] => {
  const list = obj(answer).parameters;
  return Array.isArray(list) ? list.filter(isObject) : [];
};

// The raw entries of get_tracks, to tell a value Live gave from a default.
const rawEntry = (raw: unknown, t: LiveEntry): Obj => {
  const r = obj(raw);
  if (t.kind === "master") return obj(r.master);
  const list = t.kind === "return" ? r.returns : r.tracks;
  return (Array.isArray(list) ? list.filter(isObject) : []).find((e) => e.index === t.index) ?? {};
};

// Makes the moves, in order. Each change's old value is read first and its
// take-back noted before it is made; a move whose old value Live does not
// report is not made. When a move fails, what the earlier ones made is taken
// back before the failure goes on.
export async function applyMoves(ctx: Listening, moves: readonly Move[]): Promise<{ done: unknown[]; undo: Changes }> {
  const raw = await ctx.call("get_tracks");
  const set = readLiveSet(raw);
  const undo = new Changes();
  const done: unknown[] = [];
  const unknownOld = (what: string, t: LiveEntry) =>
    new Error(`Live does not report ${t.name}'s ${what}, so it could not be put back: that move was not made.`);
  try {
    for (const move of moves) {
      const { ref, t } = resolveMovePlace(move, set);
      const r = rawEntry(raw, t);
      if (move.volume_db !== undefined) {
        if (!isNum(r.volume)) throw unknownOld("fader", t);
        undo.add(`${t.name}'s fader`, (s) => ctx.command("set_track_volume", { ...placeNow(s, t).ref, value: t.volume }));
        done.push(await ctx.call("set_track_volume", { ...ref, db: move.volume_db }));
      }
      if (move.pan !== undefined) {
        if (!isNum(r.pan)) throw unknownOld("pan", t);
        undo.add(`${t.name}'s pan`, (s) => ctx.command("set_track_pan", { ...placeNow(s, t).ref, pan: t.pan }));
        done.push(await ctx.call("set_track_pan", { ...ref, pan: move.pan }));
      }
      if (move.mute !== undefined) {
        if (typeof r.muted !== "boolean") throw unknownOld("mute", t);
        undo.add(`${t.name}'s mute`, (s) => ctx.command("set_track_mute", { ...placeNow(s, t).ref, mute: t.muted }));
        done.push(await ctx.call("set_track_mute", { ...ref, mute: move.mute }));
      }
      if (move.send_index !== undefined) {
        const old = t.sends.find((s) => s.index === move.send_index);
        if (old === undefined) throw unknownOld(`send ${move.send_index}`, t);
        undo.add(`${t.name}'s send ${move.send_index}`, (s) =>
          ctx.command("set_send", { ...placeNow(s, t).ref, send_index: move.send_index, value: old.value }),
        );
        done.push(await ctx.call("set_send", { ...ref, send_index: move.send_index, db: move.send_db }));
      }
      if (move.device_index !== undefined) {
        const device = t.devices.find((d) => d.index === move.device_index);
        if (device === undefined)
          throw new Error(`${t.name} has no device ${move.device_index} (has: ${t.devices.map((d) => `${d.index} ${d.name}`).join(", ") || "none"}).`);
        const address = { ...ref, device_index: device.index };
        if (move.device_on !== undefined) {
          undo.add(`${t.name}'s ${device.name} switched ${device.active ? "on" : "off"}`, (s) =>
            ctx.command("set_device_enabled", { ...deviceNow(s, t, device), enabled: device.active }),
          );
          done.push(await ctx.call("set_device_enabled", { ...address, enabled: move.device_on }));
        } else if (move.parameter !== undefined) {
          const p = parameterList(await ctx.call("get_device_parameters", address)).find((x) => x.name === move.parameter);
          if (p === undefined) throw new Error(`No parameter ${move.parameter} on device ${device.index} of ${t.name}`);
          if (!isNum(p.value)) throw unknownOld(`${device.name} ${move.parameter}`, t);
          const was = p.value;
          undo.add(`${t.name}'s ${device.name} ${move.parameter}`, (s) =>
            ctx.command("set_device_parameter", { ...deviceNow(s, t, device), parameter: move.parameter, value: was }),
          );
          const aim = move.target_display !== undefined ? { target_display: move.target_display } : { value: move.value };
          done.push(await ctx.call("set_device_parameter", { ...address, parameter: move.parameter, ...aim }));
        }
      }
    }
  } catch (e) {
    await undo.putBackAll(ctx);
    throw e;
  }
  if (done.length === 0) throw new Error(noMoveText);
  return { done, undo };
}

// ---------------------------------------------------------------------------
// EQ slots

export interface EqSlot {
  device: number;
  band: number;
  // The name of the band's Q knob on this EQ Eight ("<n> Q A", or Live's
  // "<n> Resonance A").
  q: string;
  undo(): Promise<void>;
}

const isUtility = (d: LiveDevice) => d.className === "StereoGain";
const isOurs = (d: LiveDevice) => d.orvelline || lower(d.name).includes(productWord) || lower(d.name).includes(companionWord);
const midSide = /(^|[^a-z0-9])(m\/s|m-s|ms|mid\/side|mid-side|mid side)([^a-z0-9]|$)/i;
const bandNames = (n: number) => [`${n} Filter On A`, `${n} Filter Type A`, `${n} Frequency A`, `${n} Q A`, `${n} Resonance A`, `${n} Gain A`];

// Where a cut goes on a track: in front of its instance of this product (what
// the instance hears must include the cut) and of a Utility or a Tallisk
// device standing just before it; on a track without an instance, in front
// of such devices at the end of the chain.
export function cutPosition(entry: LiveEntry): number {
  const instance = instanceOf(entry);
  let end = instance !== undefined ? instance.index : entry.devices.length;
  const at = (i: number) => entry.devices.find((d) => d.index === i);
  for (let d = at(end - 1); d !== undefined && (isUtility(d) || isOurs(d)); d = at(end - 1)) --end;
  return end;
}

// A band for a bell cut on the track: the first switched-off band (2-7) of
// the track's last EQ Eight in front of the cut position (not a mid/side
// one), its undo putting back all of that band as the user had it; else a
// fresh EQ Eight there with every band off, its undo removing it.
export async function freeEqBand(ctx: Listening, trackIndex: number): Promise<EqSlot> {
  const set = readLiveSet(await ctx.call("get_tracks"));
  const entry = set.tracks.find((t) => t.index === trackIndex);
  if (entry === undefined) throw new Error(`Track ${trackIndex} does not exist`);
  const place = placeParams(entry);
  const end = cutPosition(entry);
  const eqs = entry.devices.filter((d) => d.className === "Eq8" && d.index < end && !midSide.test(d.name)).reverse();
  for (const eq of eqs) {
    const parameters = parameterList(await ctx.call("get_device_parameters", { ...place, device_index: eq.index }));
    const named = (name: string) => parameters.find((p) => p.name === name);
    for (let band = 2; band <= 7; ++band) {
      const on = named(`${band} Filter On A`);
      if (on === undefined || on.value !== 0) continue;
      const old = bandNames(band)
        .map((name) => named(name))
        .filter((p): p is Obj => p !== undefined && isNum(p.value))
        .map((p) => ({ name: text(p.name), value: p.value as number }));
      const q = named(`${band} Q A`) !== undefined ? `${band} Q A` : `${band} Resonance A`;
      return {
        device: eq.index,
        band,
        q,
        async undo() {
          const address = deviceNow(await setNow(ctx), entry, eq);
          for (const p of old) await ctx.command("set_device_parameter", { ...address, parameter: p.name, value: p.value });
        },
      };
    }
  }
  // A fresh EQ Eight, found by how the chain changed.
  const target = entry.devices.find((d) => d.index === end);
  const loaded = obj(await ctx.call("load_device", { ...place, name: "EQ Eight", before_device_index: end }));
  const after = readDevices(loaded.devices);
  let index = addedDevice(entry.devices, after, end);
  if (index < 0) throw new Error(`Live did not add an EQ Eight to ${entry.name}.`);
  const added = after.find((d) => d.index === index) ?? { index, name: "EQ Eight", className: "Eq8", active: true, orvelline: false };
  const remove = async () => {
    const now = await setNow(ctx);
    const here = now?.tracks.find((t) => t.name === entry.name) ?? now?.tracks.find((t) => t.index === entry.index);
    const device = here?.devices.find((d) => d.index === index);
    if (now !== null && (device === undefined || !sameDevice(device, added))) throw new Error(`the EQ Eight added to ${entry.name} is no longer where it was`);
    await ctx.command("delete_device", { ...(here !== undefined ? placeParams(here) : place), device_index: index });
  };
  try {
    if (target !== undefined && index > end) {
      await ctx.call("move_device", { ...place, device_index: index, to_index: end });
      index = end;
    }
    for (let band = 1; band <= 8; ++band)
      await ctx.call("set_device_parameter", { ...place, device_index: index, parameter: `${band} Filter On A`, value: 0 });
  } catch (e) {
    await putBack(ctx, `the EQ Eight added to ${entry.name}`, remove);
    throw e;
  }
  const parameters = parameterList(await ctx.call("get_device_parameters", { ...place, device_index: index }).catch(() => ({})));
  const q = parameters.some((p) => p.name === "2 Q A") ? "2 Q A" : "2 Resonance A";
  return { device: index, band: 2, q, undo: remove };
}

// ---------------------------------------------------------------------------
// Target moves

const filterTypes: Record<string, number> = { low_shelf: 2, bell: 3, high_shelf: 5 };

export async function applyTargetMoves(ctx: Listening, moves: readonly TargetMove[]): Promise<string[]> {
  const lines: string[] = [];
  for (const move of moves) {
    const set = readLiveSet(await ctx.call("get_tracks"));
    const entry = set.tracks.find((t) => lower(t.name) === lower(move.track));
    if (entry === undefined) {
      lines.push(`${move.region}: no track called ${move.track} (name the Orvelline instance after its track)`);
      continue;
    }
    const place = placeParams(entry);
    const instance = instanceOf(entry);
    const eqs = entry.devices.filter((d) => d.className === "Eq8" && (instance === undefined || d.index < instance.index));
    const eqIndex = eqs.length > 0 ? eqs[eqs.length - 1].index : (await loadInFront(ctx.call, entry, "EQ Eight", instance)).index;
    const device = { ...place, device_index: eqIndex };
    const parameters = parameterList(await ctx.call("get_device_parameters", device));
    const value = (name: string) => number(parameters.find((p) => p.name === name)?.value, 0);
    const n = move.band;
    const current = value(`${n} Filter On A`) !== 0 ? value(`${n} Gain A`) : 0;
    const gain = clamp(current + move.step_db, -6, 3);
    const set1 = async (parameter: string, aim: Obj) => obj(await ctx.call("set_device_parameter", { ...device, parameter, ...aim }));
    await set1(`${n} Filter On A`, { value: 1 });
    await set1(`${n} Filter Type A`, { value: filterTypes[move.type] ?? 3 });
    const hz = await set1(`${n} Frequency A`, { target_display: move.hz });
    const qName = parameters.some((p) => p.name === `${n} Q A`) ? `${n} Q A` : `${n} Resonance A`;
    await set1(qName, { target_display: move.q });
    const g = await set1(`${n} Gain A`, { value: gain });
    lines.push(`${entry.name}: ${move.region} ${move.type.replace("_", " ")} ${text(hz.display)} ${text(g.display)} (was ${fixed(current, 1)} dB)`);
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Clashes

export const sameCollision = (a: Collision, b: Collision): boolean =>
  a.who.join("\u0000") === b.who.join("\u0000") && (a.lo_hz ?? 0) <= (b.hi_hz ?? 0) && (b.lo_hz ?? 0) <= (a.hi_hz ?? 0);

// The bell a clash from lo_hz to hi_hz (the outer third edges) gets: at the
// geometric centre, with the Q of that ratio of edges.
export function cutPlan(loHz?: number, hiHz?: number): { lo: number; hi: number; centre: number; q: number } {
  const lo = isNum(loHz) && loHz > 0 ? loHz : 200;
  const hi = Math.max(lo * 1.26, isNum(hiHz) ? hiHz : lo * 2);
  const r = hi / lo;
  return { lo, hi, centre: Math.round(Math.sqrt(lo * hi)), q: rounded(clamp(Math.sqrt(r) / (r - 1), 0.7, 4), 1) };
}

const numbersAsHash = (t: string) => t.replace(/\d+(\.\d+)?/g, "#");

// ---------------------------------------------------------------------------
// The tools

const rangeProperties = { range: { type: "string", enum: ["loop"] }, play_from_bar: { type: "number" } };

type Make = (signal: AbortSignal) => Listening;

function mixContribution(make: Make): ToolDef {
  return listeningTool(
    {
      name: "mix_contribution",
      description:
        "What each part brings to the mix, measured on the mix bus Orvelline alone: the bus with everything in, then with each part muted in turn (the top-level groups and every return by default, or the tracks named in parts), per band (sub to air) how much louder the mix is with that part. Flags any part the mix is LOUDER without: it cancels what it joins (a parallel return skipping the dry path's filter, a flipped layer) - the template review found Drum Parallel taking 8 dB off the kick's sub that way. Also who carries the low-mids. Plays the loop brace (range: loop) or from a bar, or reads what is playing; each capture is one pass of the loop brace (range: loop) or seconds (default 16, a full 8-bar phrase at 120: a capture shorter than the loop hears different chords each time). Mutes are put back. The mastering in front of the bus Orvelline on Main (racks, limiters, compressors) is bypassed while it measures and put back after (keep_master: true leaves it): a limiter relaxing when a part is muted makes everything else louder and would read as cancelling.",
      input_schema: {
        type: "object",
        properties: {
          parts: { type: "array", items: { type: "string" }, description: "track or return names (default: top-level groups and every return)" },
          seconds: { type: "number" },
          ...busProperty,
          keep_master: { type: "boolean" },
          ...rangeProperties,
        },
      },
    },
    make,
    async (ctx, input) => {
      const named = optionalTexts(input, "parts", "a list of track or return names");
      const given = optionalNumber(input, "seconds", "a number of seconds");
      const bus = busInput(input);
      const keepMaster = optionalBoolean(input, "keep_master") === true;
      const range = rangeInput(input);
      const readings = await freshReadings(ctx);
      if (readings.length === 0) throw new Error(notPublishing);
      const busName = findBus(readings, bus).instance;

      let seconds = given ?? 16;
      if (range.loop && given === undefined) {
        try {
          const brace = await loopBrace(ctx);
          seconds = (brace.length * 60) / tempoOf(await ctx.call("get_session_info"));
        } catch (e) {
          if (ctx.signal.aborted) throw e;
        }
      }
      seconds = clamp(seconds, 3, 30);

      const set = readLiveSet(await ctx.call("get_tracks"));
      const wanted = named?.map(lower);
      const tracks = wanted !== undefined ? set.tracks.filter((t) => wanted.includes(lower(t.name))) : set.tracks.filter((t) => t.isGroup && t.group === "" && lower(t.name) !== "chains");
      const returns = wanted !== undefined ? set.returns.filter((t) => wanted.includes(lower(t.name))) : set.returns;
      const parts = [...tracks, ...returns];
      if (parts.length === 0) throw new Error(`No parts to test${named !== undefined ? ` called ${named.join(", ")}` : ""}.`);

      const master = set.master;
      const instanceAt = master !== null ? instanceOf(master) : undefined;
      const skip = ["span", "utility", "stereogain", "youlean", "spectrum", "analy", "tallisk"];
      const bypass =
        keepMaster || master === null || instanceAt === undefined
          ? []
          : master.devices.filter((d) => d.index < instanceAt.index && d.active && !skip.some((w) => lower(`${d.name} ${d.className}`).includes(w)));

      const changes = new Changes();
      const playback = new Playback();
      const bypassed: string[] = [];
      try {
        for (const d of bypass) {
          changes.add(`${d.name} on Main is still switched off`, (s) => ctx.command("set_device_enabled", { ...deviceNow(s, master!, d), enabled: true }));
          await ctx.call("set_device_enabled", { track_index: -1, device_index: d.index, enabled: false });
          bypassed.push(d.name);
        }
        await startRange(ctx, range, playback);
        await sleep(ctx, 1500);
        const highest = new Map<LiveEntry, number>();
        for (let n = 0; n < 8; ++n) {
          if (n > 0) await sleep(ctx, 150);
          const meters = obj(await ctx.call("get_all_meters"));
          const list = Array.isArray(meters.tracks) ? meters.tracks.filter(isObject) : [];
          for (const p of parts) {
            const level = p.kind === "track" ? number(list.find((m) => m.index === p.index)?.level, 0) : 0;
            highest.set(p, Math.max(highest.get(p) ?? 0, level));
          }
        }
        const playing = parts.filter((p) => p.kind === "track" && !p.muted && (highest.get(p) ?? 0) > 0.01);
        const notPlaying = parts.filter((p) => !playing.includes(p)).map((p) => p.name);

        const full = await requestCapture(ctx, busName, "Tallisk contribution: full", seconds);
        const withouts: { part: string; bus: MixSource }[] = [];
        for (const p of playing) {
          const muted = changes.add(`${p.name} is still muted`, (s) => ctx.command("set_track_mute", { ...placeNow(s, p).ref, mute: false }));
          await ctx.call("set_track_mute", { ...placeParams(p), mute: true });
          await sleep(ctx, 400);
          withouts.push({ part: p.name, bus: await requestCapture(ctx, busName, `Tallisk contribution: without ${p.name}`, seconds) });
          await ctx.call("set_track_mute", { ...placeParams(p), mute: false });
          changes.forget(muted);
        }
        const again = await requestCapture(ctx, busName, "Tallisk contribution: full again", seconds);

        const a = bandLevels(full);
        const b = bandLevels(again);
        const spread: Record<string, number> = {};
        for (const { name } of sevenBands) spread[name] = a[name] <= -100 ? 0 : Math.abs(a[name] - b[name]);
        const repeat = Math.max(...Object.values(spread));
        const regions = contributionRegions(full, withouts, spread);
        const out: Obj = { bus: busName, seconds };
        if (bypassed.length > 0) out.master_bypassed_while_measuring = bypassed;
        out.repeat_spread_db = rounded(repeat, 1);
        if (repeat > 1.5)
          out.warning =
            "Two identical passes differ by more than 1.5 dB in some band: the section changes within a capture (give seconds a whole number of phrases, or loop-brace one) and small contributions there are not reported.";
        const cancelling = regions.filter((r) => r.cancels.length > 0).map((r) => r.verdict);
        if (cancelling.length > 0) out.cancelling = cancelling;
        const lowMid = regions.filter((r) => r.regions["low-mid"] >= 1.5).sort((x, y) => y.regions["low-mid"] - x.regions["low-mid"]);
        out.low_mids =
          lowMid.length > 0
            ? `Most low-mid (150-400 Hz) weight: ${lowMid.map((r) => `${r.part} +${fixed(r.regions["low-mid"], 1)} dB`).join(", ")}.`
            : "No part adds 1.5 dB or more to the low-mids.";
        out.parts = regions;
        if (notPlaying.length > 0) out.not_playing = notPlaying;
        return out;
      } finally {
        await changes.putBackAll(ctx);
        await playback.stop(ctx);
      }
    },
  );
}

// Band power sums of the named instances over `seconds`, each reading taken
// once; per instance the level of the mean sum, the first left out when
// there are several (it may hold the moment before). null: nothing read.
async function measureLevels(ctx: Listening, names: readonly string[], seconds: number): Promise<Map<string, number | null>> {
  const sums = new Map<string, number[]>(names.map((n) => [n, []]));
  const last = new Map<string, number>();
  const start = ctx.clock.now();
  while (ctx.clock.now() - start < seconds * 1000) {
    for (const r of await freshReadings(ctx)) {
      const name = names.find((n) => lower(n) === lower(r.instance));
      if (name === undefined || r.updated <= (last.get(name) ?? -Infinity)) continue;
      last.set(name, r.updated);
      sums.get(name)!.push(bandPower(r));
    }
    await sleep(ctx, 250);
  }
  const out = new Map<string, number | null>();
  for (const [name, list] of sums) {
    const used = list.length > 1 ? list.slice(1) : list;
    out.set(name, used.length === 0 ? null : dbOfPower(used.reduce((x, y) => x + y, 0) / used.length));
  }
  return out;
}

// The tracks a group holds, groups inside it opened down to their tracks.
function tracksInside(set: LiveSet, group: LiveEntry): LiveEntry[] {
  const out: LiveEntry[] = [];
  const open = (name: string, depth: number) => {
    if (depth > set.tracks.length) return;
    for (const t of set.tracks.filter((x) => x.group === name && x !== group)) {
      if (t.isGroup) open(t.name, depth + 1);
      else out.push(t);
    }
  };
  open(group.name, 0);
  return out;
}

function duckCheck(make: Make): ToolDef {
  return listeningTool(
    {
      name: "duck_check",
      description:
        "Whether the duckers duck, in dB: with Orvelline on the groups (named after them), it reads every sidechained group's level with the key track playing and then with the key silenced (Live taps a sidechain Post FX, before the mute, so a muted key still keys: for a group key the tracks inside it are muted, for a plain track its instrument is switched off). A ducker that works lets go when its key stops, so the group gets louder by its gain reduction; one keyed to nothing (or to another track) does not move. key defaults to the first track named like drums low or kick; groups default to every track with a sidechain compressor or Glue switched on (S/C On). Live cannot report a sidechain source, so this is how to see it. Needs the drums and the parts playing (range: loop, play_from_bar, or what is playing); everything is put back.",
      input_schema: {
        type: "object",
        properties: { key: { type: "string" }, tracks: { type: "array", items: { type: "string" } }, seconds: { type: "number" }, ...rangeProperties },
      },
    },
    make,
    async (ctx, input) => {
      const keyName = optionalText(input, "key", "the key track's name");
      const named = optionalTexts(input, "tracks", "a list of group names");
      const given = optionalNumber(input, "seconds", "a number of seconds");
      const range = rangeInput(input);
      const set = readLiveSet(await ctx.call("get_tracks"));
      const key =
        keyName !== undefined && keyName !== ""
          ? set.tracks.find((t) => lower(t.name) === lower(keyName))
          : set.tracks.find((t) => lower(t.name).includes("drums low") || lower(t.name).includes("kick"));
      if (key === undefined) throw new Error(`No key track${keyName !== undefined && keyName !== "" ? ` called ${keyName}` : " (name it with key)"}.`);

      let groups: LiveEntry[];
      if (named !== undefined) {
        groups = [];
        for (const n of named) {
          const t = set.tracks.find((x) => lower(x.name) === lower(n));
          if (t === undefined) throw new Error(`No track called "${n}" in the set now; call get_mix`);
          groups.push(t);
        }
      } else {
        groups = [];
        for (const t of set.tracks) {
          const comps = t.devices.filter((d) => d.active && (d.className === "GlueCompressor" || d.className === "Compressor2"));
          for (const d of comps) {
            const sc = parameterList(await ctx.call("get_device_parameters", { ...placeParams(t), device_index: d.index })).find((p) => p.name === "S/C On");
            if (sc !== undefined && sc.display === "On") {
              groups.push(t);
              break;
            }
          }
        }
      }
      groups = groups.filter((g) => g !== key);
      if (groups.length === 0) throw new Error("No sidechained compressor is switched on (name the tracks to test with tracks).");

      const readings = await freshReadings(ctx);
      const reading = (g: LiveEntry) => readings.find((r) => lower(r.instance) === lower(g.name));
      const measured = groups.filter((g) => reading(g) !== undefined);
      const notMeasured = groups.filter((g) => reading(g) === undefined).map((g) => g.name);
      if (measured.length === 0)
        throw new Error(`duck_check reads the Orvelline on each group, named after it; none found for ${groups.map((g) => g.name).join(", ")}.`);
      const names = measured.map((g) => reading(g)!.instance);
      const seconds = clamp(given ?? 4, 2, 20);

      const changes = new Changes();
      const playback = new Playback();
      let withKey!: Map<string, number | null>;
      let without!: Map<string, number | null>;
      try {
        await startRange(ctx, range, playback);
        await sleep(ctx, 1200);
        withKey = await measureLevels(ctx, names, seconds);
        if (key.isGroup) {
          for (const t of tracksInside(set, key).filter((x) => !x.muted)) {
            changes.add(`${t.name} is still muted`, (s) => ctx.command("set_track_mute", { ...placeNow(s, t).ref, mute: false }));
            await ctx.call("set_track_mute", { ...placeParams(t), mute: true });
          }
        } else {
          const first = key.devices.find((d) => d.active);
          if (first === undefined) throw new Error(`${key.name} has no device switched on to silence it with (its instrument): name another key.`);
          changes.add(`${key.name}'s ${first.name} is still switched off`, (s) => ctx.command("set_device_enabled", { ...deviceNow(s, key, first), enabled: true }));
          await ctx.call("set_device_enabled", { ...placeParams(key), device_index: first.index, enabled: false });
        }
        await sleep(ctx, 600);
        without = await measureLevels(ctx, names, seconds);
        await changes.putBackAll(ctx);
      } finally {
        await changes.putBackAll(ctx);
        await playback.stop(ctx);
      }
      const results = measured.map((g, i) => {
        const a = withKey.get(names[i]) ?? null;
        const b = without.get(names[i]) ?? null;
        if (a === null || b === null || b < -90) return { track: g.name, verdict: "not playing here" };
        const gain = b - a;
        return {
          track: g.name,
          gain_reduction_db: rounded(gain, 1),
          verdict:
            gain >= 0.5
              ? `ducks on ${key.name}: ${fixed(gain, 1)} dB louder when ${key.name} stops`
              : `no measurable ducking on ${key.name}: keyed to something else or nothing, or it plays between the hits (an offbeat bass the ducker has already let go of)`,
        };
      });
      const out: Obj = { key: key.name, seconds_each: seconds, results };
      if (notMeasured.length > 0) {
        out.not_measured = notMeasured;
        out.note = "No Orvelline named after these groups.";
      }
      return out;
    },
  );
}

function busSummary(picture: ReturnType<typeof mixPicture>) {
  return picture.bus === null ? null : { lufs_short: rounded(picture.bus.lufs_short, 1), true_peak: rounded(picture.bus.true_peak, 1) };
}

function tryMove(make: Make, hold: () => Holding): ToolDef {
  return listeningTool(
    {
      name: "try_move",
      description:
        "Make a mix move and hear what it did: Orvelline reads the mix, the move is made, Orvelline reads it again over the same music, and the answer is the difference: the mix bus's loudness, true peak, correlation, crest and each band (sub to air), each part's loudness, and which mix_check issues went away or appeared. moves: [{track_name | track_index (-1 Main) | return_name | return_index, and any of volume_db, pan, mute, send_index + send_db, device_index (+ chain_path) with device_on or parameter + value / target_display}]. keep: false auditions it (puts everything back after the second reading); keep: true (default) leaves the move in. range: loop plays the loop brace for each reading (best: the same bars both times); play_from_bar plays from a bar; otherwise it reads what is playing and waits listen_seconds (default 4) after the move. The answer is loudness-matched: bands_matched_db is the tone change with the level taken out, and loudness_note says when the move is mostly level (louder always sounds better at first).",
      input_schema: {
        type: "object",
        properties: {
          moves: {
            type: "array",
            items: {
              type: "object",
              properties: {
                track_name: { type: "string" },
                track_index: { type: "number" },
                return_name: { type: "string" },
                return_index: { type: "number" },
                volume_db: { type: "number" },
                pan: { type: "number" },
                mute: { type: "boolean" },
                send_index: { type: "number" },
                send_db: { type: "number" },
                device_index: { type: "number" },
                chain_path: { type: "array", items: { type: "number" } },
                device_on: { type: "boolean" },
                parameter: { type: "string" },
                value: { type: "number" },
                target_display: { type: "number" },
              },
            },
          },
          keep: { type: "boolean" },
          ...heroesProperty,
          ...busProperty,
          ...rangeProperties,
          listen_seconds: { type: "number" },
        },
        required: ["moves"],
      },
    },
    make,
    async (ctx, input) => {
      const moves = parseMoves(input.moves);
      const keep = optionalBoolean(input, "keep");
      const heroes = optionalTexts(input, "heroes", "a list of Orvelline instance names") ?? [];
      const bus = busInput(input);
      const range = rangeInput(input);
      const heard = await listenRange(ctx, range);
      const before = mixPicture(heard.all, bus, heroes);
      const held = hold();
      let applied: Awaited<ReturnType<typeof applyMoves>>;
      try {
        applied = await applyMoves(ctx, moves);
      } catch (e) {
        held.drop();
        throw e;
      }
      let after: ReturnType<typeof mixPicture>;
      try {
        if (!range.loop && range.fromBar === undefined) await sleep(ctx, clamp(range.listenSeconds ?? 4, 3, 20) * 1000);
        after = mixPicture((await listenRange(ctx, range)).all, bus, heroes);
      } catch (e) {
        await applied.undo.putBackAll(ctx);
        held.drop();
        throw e;
      }
      const kept = keep !== false;
      if (kept) held.keep();
      else {
        await applied.undo.putBackAll(ctx);
        held.drop();
      }
      return {
        ...(heard.section !== undefined ? { section: heard.section } : {}),
        moves: applied.done,
        kept,
        change: pictureChange(before, after),
        before: { issues: before.issues.length, bus: busSummary(before) },
      };
    },
  );
}

interface Heard {
  section?: string;
  sources: MixSource[];
  check: ReturnType<typeof mixCheck>;
  picture: ReturnType<typeof mixPicture>;
}

async function hear(ctx: Listening, range: RangeInput, bus: string | undefined, heroes: readonly string[]): Promise<Heard> {
  const heard = await listenRange(ctx, range);
  const sources = await withFaders(ctx, heard.all, bus);
  return { section: heard.section, sources, check: mixCheck(sources, { heroes }), picture: mixPicture(heard.all, bus, heroes) };
}

const nearBands = (lo: number, hi: number) => sevenBands.filter((b) => b.lo < hi * 1.41 && b.hi > lo / 1.41).map((b) => b.name as string);

function mixFix(make: Make, hold: () => Holding): ToolDef {
  return listeningTool(
    {
      name: "mix_fix",
      description:
        "Orvelline and Tallisk in a closed loop: read the mix, take the worst collisions mix_check finds and fix them one at a time, each judged by Orvelline before and after at matched loudness. A mirror_eq clash (two sustained parts) gets a bell cut on the supporting part where they meet (cut_db, default -2, on a free band of its EQ Eight in front of its Utility, or a fresh one): kept only when the clash shrinks by a fifth or goes, no new issue appears and the bus's tone away from the cut moves less than 1 dB; otherwise put back. The hero (heroes) is never cut. duck and timing clashes are not made blind (a ducker stacked on the group's ducker breaks the house rules): they come back as proposals with what to do. max_moves (default 3); dry_run: true only plans. Needs the music playing through Orvelline: range loop (best: the same bars for every reading) or play_from_bar. Orvelline instances are matched to tracks by name: one whose name is on two tracks is skipped.",
      input_schema: {
        type: "object",
        properties: {
          max_moves: { type: "integer" },
          cut_db: { type: "number" },
          ...heroesProperty,
          ...busProperty,
          ...rangeProperties,
          listen_seconds: { type: "number" },
          dry_run: { type: "boolean" },
        },
      },
    },
    make,
    async (ctx, input) => {
      const heroes = (optionalTexts(input, "heroes", "a list of Orvelline instance names") ?? []).map(lower);
      const cut = clamp(optionalNumber(input, "cut_db", "a number of dB (a cut: -0.5 to -4)") ?? -2, -4, -0.5);
      const maxMoves = clamp(Math.round(optionalNumber(input, "max_moves", "a whole number of cuts") ?? 3), 1, 8);
      const dryRun = optionalBoolean(input, "dry_run") === true;
      const bus = busInput(input);
      const range = rangeInput(input);
      const settleMs = range.loop || range.fromBar !== undefined ? 0 : clamp(range.listenSeconds ?? 4, 3, 20) * 1000;
      const settle = () => (settleMs > 0 ? sleep(ctx, settleMs) : Promise.resolve());

      const first = await hear(ctx, range, bus, heroes);
      let current = first;
      const set = readLiveSet(await ctx.call("get_tracks"));
      const kept: Obj[] = [];
      const reverted: Obj[] = [];
      const proposals: Obj[] = [];
      const skipped: string[] = [];
      let cuts = 0;
      const shortOf = (name: string) => first.sources.find((s) => s.name === name)?.lufs?.short ?? -70;

      for (const c of first.check.collisions) {
        if (cuts >= maxMoves) break;
        if (c.who.length < 2) continue;
        const lead = c.who.find((w) => heroes.includes(lower(w))) ?? [...c.who].sort((a, b) => shortOf(b) - shortOf(a))[0];
        const other = c.who.find((w) => w !== lead)!;
        const clash = `${c.who.join(" and ")} ${c.from}-${c.to}`;
        if (c.fix !== "mirror_eq") {
          proposals.push({
            clash,
            fix: c.fix ?? "general",
            advice: c.advice,
            ...(c.fix === "duck" ? { next: "duck_check first (the group may already duck); then the sidechain tool, keyed from the short part" } : {}),
          });
          continue;
        }
        if (heroes.includes(lower(other))) {
          proposals.push({
            clash,
            fix: "mirror_eq",
            advice: c.advice,
            note: `${lead} and ${other} are both heroes, and a hero is never cut: say which one gives way there (or pan them apart).`,
          });
          continue;
        }
        const same = set.tracks.filter((t) => lower(t.name) === lower(other));
        if (same.length !== 1) {
          skipped.push(same.length > 1 ? `${other}: two tracks have this name, so this Orvelline cannot be matched to one of them` : `${other}: no track has this Orvelline' name`);
          continue;
        }
        const track = same[0];
        const bell = cutPlan(c.lo_hz, c.hi_hz);
        const plan = { clash, track: track.name, cut: `bell ${bell.centre} Hz ${cut} dB Q ${fixed(bell.q, 1)}`, why: `${lead} leads there, so ${other} gives way` };
        if (dryRun) {
          proposals.push({ plan, fix: "mirror_eq" });
          continue;
        }

        const held = hold();
        let slot: EqSlot;
        try {
          slot = await freeEqBand(ctx, track.index);
        } catch (e) {
          held.drop();
          throw e;
        }
        const takeBack = async () => {
          await putBack(ctx, `the cut on ${track.name}'s EQ Eight`, () => slot.undo());
          held.drop();
        };
        let after: Heard;
        try {
          const n = slot.band;
          const address = { ...placeParams(track), device_index: slot.device };
          const write = (parameter: string, aim: Obj) => ctx.call("set_device_parameter", { ...address, parameter, ...aim });
          await write(`${n} Filter Type A`, { value: 3 });
          await write(`${n} Frequency A`, { target_display: bell.centre });
          await write(slot.q, { target_display: bell.q });
          await write(`${n} Gain A`, { value: cut });
          await write(`${n} Filter On A`, { value: 1 });
          ++cuts;
          await settle();
          after = await hear(ctx, range, bus, heroes);
        } catch (e) {
          await takeBack();
          throw e;
        }

        const change = pictureChange(current.picture, after.picture);
        const was = new Set(current.picture.issues.map(numbersAsHash));
        const fresh = change.issues_new.filter((t) => !was.has(numbersAsHash(t)));
        const issuesNew = fresh.filter((t) => !t.includes(other) || /cancel/i.test(t));
        const readDifferently = fresh.filter((t) => !issuesNew.includes(t));
        const before = current.check.collisions.find((x) => sameCollision(x, c)) ?? c;
        const now = after.check.collisions.find((x) => sameCollision(x, c));
        const shrank = now === undefined || now.severity <= 0.8 * before.severity;
        const near = nearBands(bell.lo, bell.hi);
        const elsewhere: Record<string, number> = {};
        for (const [band, v] of Object.entries(change.bus?.bands_matched_db ?? {}))
          if (typeof v === "number" && Math.abs(v) >= 1 && !near.includes(band)) elsewhere[band] = v;
        const outcome: Obj = { plan, clash_after: now === undefined ? "gone" : `severity ${before.severity} -> ${now.severity}` };
        if (issuesNew.length > 0) outcome.issues_new = issuesNew;
        if (readDifferently.length > 0) outcome.read_differently = readDifferently;
        if (Object.keys(elsewhere).length > 0) outcome.elsewhere_db = elsewhere;
        if (shrank && issuesNew.length === 0 && Object.keys(elsewhere).length === 0) {
          held.keep();
          kept.push({ ...outcome, eq: `device ${slot.device}, band ${slot.band}` });
          current = after;
        } else {
          await takeBack();
          reverted.push({
            ...outcome,
            reason: !shrank ? "the clash did not shrink" : issuesNew.length > 0 ? "it made a new issue" : "it changed the tone away from the clash",
          });
          await settle();
          current = await hear(ctx, range, bus, heroes);
        }
      }
      const out: Obj = {};
      if (first.section !== undefined) out.section = first.section;
      out.kept = kept;
      out.reverted = reverted;
      out.proposals = proposals;
      if (skipped.length > 0) out.skipped = skipped;
      out.issues_now = current.check.issues.length;
      if (first.check.collisions.length === 0) out.note = "Orvelline hears no collisions between the parts: nothing to fix.";
      return out;
    },
  );
}

function mixTarget(make: Make): ToolDef {
  return listeningTool(
    {
      name: "mix_target",
      description:
        "Move the mix toward a reference: reference is one Orvelline snapshot name, or several (aim at the middle of their corridor). Compares the mix bus with it, level-matched, in five regions (low end, low mids, mids, presence, air); for each region that is off by 1.5 dB or more it picks the group carrying the most of it and plans a small EQ step there (max_step_db, default 2.5). apply: true makes the moves on an EQ Eight placed before that group's Orvelline (a fixed band per region, so passes add up: run it again after listening to take the next step). Also loudness and width notes. range: loop works on just the looped section.",
      input_schema: {
        type: "object",
        properties: {
          reference: { type: ["string", "array"], items: { type: "string" } },
          apply: { type: "boolean" },
          max_step_db: { type: "number" },
          ...busProperty,
          ...loopBraceProperties,
        },
        required: ["reference"],
      },
    },
    make,
    async (ctx, input) => {
      const ref = input.reference;
      const names = typeof ref === "string" ? [ref] : Array.isArray(ref) && ref.every((x) => typeof x === "string") ? (ref as string[]) : null;
      if (names === null || names.length === 0 || names.some((n) => n.trim() === ""))
        throw new Error("reference names an Orvelline snapshot, or gives a list of snapshot names.");
      const apply = optionalBoolean(input, "apply") === true;
      const maxStep = optionalNumber(input, "max_step_db", "a number of dB");
      const bus = busInput(input);
      const range = rangeInput(input);
      const all = await snapshotFiles(ctx.files);
      const refs = names.map((n) => snapshotSource(pickSnapshot(all, n)));
      const heard = await listenRange(ctx, range);
      const mix = findBus(heard.all, bus);
      const mixSource = sourceOf(mix, bus);
      const target = corridorSource(mixSource, refs);
      const parts = heard.all.filter((r: Reading) => r !== mix).map((r) => sourceOf(r, bus));
      const plan = planTarget(mixSource, target, parts, maxStep ?? 2.5);
      const out: Obj = {
        mix: mix.instance,
        target: target.name,
        ...(heard.section !== undefined ? { section: heard.section } : {}),
        distance_db: plan.distance_db,
        regions: plan.regions,
        moves: plan.moves,
        notes: plan.notes,
      };
      if (plan.moves.length > 0 && apply) out.applied = await applyTargetMoves(ctx, plan.moves);
      else if (plan.moves.length > 0) out.next = "Say apply to make these moves, then listen and run mix_target again for the next step.";
      else out.next = "Within 1.5 dB of the target in every region.";
      return out;
    },
  );
}

export function measuringTools(make: Make, hold: () => Holding) {
  return {
    mixContribution: mixContribution(make),
    duckCheck: duckCheck(make),
    tryMove: tryMove(make, hold),
    mixFix: mixFix(make, hold),
    mixTarget: mixTarget(make),
  };
}

