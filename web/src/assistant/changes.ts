// Change records: every write an editing tool makes in Live lands, while the
// tool runs, in a record per place (a track, a return, Main, or one device on
// one of them) that its card can undo later.
//
// changeRecorder(plain) → {around, command, undo} over a plain LiveCommand:
//   around.start(tool) opens a fresh record list for a tool that records (and
//     none for the reading ones); around.finish() hands back the records that
//     hold changes, a loaded device or an error, and ends the recording.
//   command(type, params) is the LiveCommand given to every tool: reads pass
//     through (get_tracks is kept until the next write that changes tracks),
//     and while a recording tool runs each recorded write also becomes an
//     entry with its old value, its undo and where to check it. A device's
//     old values come from the parameters last read or written in the same
//     tool call, so a tool that reads a device before setting it costs no
//     further reads.
//   undo(record) checks every value the record wrote against Live now, then
//     puts them back, newest first, or removes the device the tool added;
//     "Put back as it was." or "Removed the <name>.", else throws a sentence
//     and changes nothing.
//   hold() → {keep(), drop()} for a tool that tries a change before it knows
//     whether the change stays (try_move, mix_fix): what is recorded after
//     hold() is dropped from the records by drop() (the tool has taken the
//     change back), or stays by keep(). A hold still open when the tool call
//     ends counts as dropped: the tool is still taking that change back.
// The page's own recorder over liveCommand: changeRecording (the assistant's
// around), recordedLiveCommand, undoChange and holdChanges.
import { errorText } from "../backend/backend";
import { liveCommand, type LiveCommand } from "./liveCommand";
import { addedDevice, number, panText, readDevices, readLiveSet, text, type LiveEntry, type LiveSet } from "./liveSet";
import { isObject, type Around, type ChangeCheck, type ChangeEntry, type ChangeRecord } from "./types";

type Params = Record<string, unknown>;
type Ref = Record<string, number>;

// Tools that only read, or undo their own moves before they finish. try_move
// and mix_fix record, and keep only the records of the moves they leave in
// Live (hold).
export const neverRecording: ReadonlySet<string> = new Set([
  "mix_contribution",
  "duck_check",
  "orvelline_capture",
  "mix_check",
  "mix_review",
  "find_space",
  "orvelline_live",
  "orvelline_key",
  "orvelline_snapshots",
  "get_mix",
  "transport",
  "song_pass",
]);

const recordedWrites = new Set([
  "set_track_volume",
  "set_track_pan",
  "set_send",
  "set_track_mute",
  "set_track_solo",
  "set_device_parameter",
  "set_device_enabled",
  "load_device",
  "move_device",
]);
const deviceWrites = new Set(["set_device_parameter", "set_device_enabled", "move_device"]);

// Record ids count for the page's lifetime, whichever recorder made them.
let recordCount = 0;

const onOff = (on: boolean): string => (on ? "On" : "Off");
const withoutChannel = (name: string): string => name.replace(/ A$/, "");
const result = (v: unknown): Params => (isObject(v) ? v : {});

interface Parameter {
  index: number;
  name: string;
  value: number;
  display?: string;
}

const readParameters = (answer: unknown): Parameter[] =>
  (Array.isArray(result(answer).parameters) ? (result(answer).parameters as unknown[]) : []).filter(isObject).map((p, i) => ({
    index: number(p.index, i),
    name: text(p.name),
    value: number(p.value, 0),
    ...(typeof p.display === "string" ? { display: p.display } : {}),
  }));

const parameterOf = (list: Parameter[], which: unknown): Parameter | undefined =>
  typeof which === "number" ? list.find((p) => p.index === which) : list.find((p) => p.name === which);

// The entry a command's place parameters address, as the Remote Script
// addresses it: a return index wins, track_index -1 is Main, no index is 0.
const placeRef = (params: Params): Ref =>
  typeof params.return_index === "number" ? { return_index: params.return_index } : { track_index: number(params.track_index, 0) };

function placeEntry(set: LiveSet, params: Params): { entry: LiveEntry | undefined; ref: Ref } {
  const ref = placeRef(params);
  if (ref.return_index !== undefined) return { entry: set.returns.find((e) => e.index === ref.return_index), ref };
  const i = ref.track_index;
  return { entry: i === -1 ? (set.master ?? undefined) : set.tracks.find((e) => e.index === i), ref };
}

const sameValue = (a: unknown, b: unknown): boolean =>
  typeof a === "number" && typeof b === "number" ? Math.abs(a - b) < 0.001 : a === b;

export interface Holding {
  keep(): void;
  drop(): void;
}

export interface ChangeRecorder {
  around: Around;
  command: LiveCommand;
  undo(record: ChangeRecord): Promise<string>;
  hold(): Holding;
}

export function changeRecorder(plain: LiveCommand): ChangeRecorder {
  let records: ChangeRecord[] | null = null;
  let tool = "";
  let cached: unknown = null;
  // Device parameters read during this tool call, per device address, kept up
  // to date from each write's answer: the old value of a write is the value
  // Live last reported, without a read before every write. Dropped when a
  // device is loaded or moved (indices change) and when a tool starts.
  const deviceCache = new Map<string, Parameter[]>();

  const tracks = async (): Promise<LiveSet> => {
    if (cached === null) cached = await plain("get_tracks", {});
    return readLiveSet(cached);
  };

  const recordFor = (list: ChangeRecord[], place: string): ChangeRecord => {
    let r = list.find((x) => x.place === place);
    if (r === undefined) {
      r = { id: `m${++recordCount}`, place, tool, changes: [], ok: true };
      list.push(r);
    }
    return r;
  };

  // A write that failed marks its own record, else the first one of its
  // track ("Bass" or "Bass · …", never "Bass 2"), else a new one.
  const failed = (list: ChangeRecord[], place: string, track: string, message: string) => {
    const r =
      list.find((x) => x.place === place) ??
      list.find((x) => x.place === track || x.place.startsWith(`${track} · `)) ??
      recordFor(list, place);
    r.ok = r.changes.length > 0 || r.loaded !== undefined;
    r.error = message;
  };

  async function deviceWrite(list: ChangeRecord[], type: string, params: Params, entry: LiveEntry | undefined, ref: Ref, track: string) {
    const deviceIndex = number(params.device_index, 0);
    const device = entry?.devices.find((d) => d.index === deviceIndex);
    const place = `${track} · ${device?.name ?? "device"}`;
    const deviceRef = { ...ref, device_index: deviceIndex };
    const r = recordFor(list, place);
    try {
      if (type === "move_device") {
        const answer = await plain(type, params);
        if (r.loaded !== undefined && r.loaded.index === deviceIndex)
          r.loaded.index = typeof params.to_index === "number" ? params.to_index : readDevices(result(answer).devices).length - 1;
        cached = null;
        deviceCache.clear();
        return answer;
      }
      const enabled = type === "set_device_enabled";
      const which = enabled ? "Device On" : params.parameter;
      // A device this tool added has no old values to keep.
      let known: Parameter[] | undefined;
      if (r.loaded === undefined) {
        const key = JSON.stringify(deviceRef);
        known = deviceCache.get(key);
        if (known === undefined || parameterOf(known, which) === undefined) {
          known = readParameters(await plain("get_device_parameters", deviceRef));
          deviceCache.set(key, known);
        }
      }
      const old = known !== undefined ? parameterOf(known, which) : undefined;
      const answer = result(await plain(type, params));
      const to = enabled ? onOff(answer.enabled === true) : text(answer.display, String(answer.value ?? ""));
      if (known !== undefined && old !== undefined) {
        const now: Parameter = { index: old.index, name: old.name, value: enabled ? (answer.enabled === true ? 1 : 0) : number(answer.value, old.value) };
        if (!enabled && typeof answer.display === "string") now.display = answer.display;
        known.splice(known.indexOf(old), 1, now);
      }
      if (r.loaded !== undefined) {
        const label = enabled ? "On" : withoutChannel(typeof params.parameter === "string" ? params.parameter : String(params.parameter));
        const same = r.changes.find((c) => c.label === label);
        if (same !== undefined) same.to = to;
        else r.changes.push({ label, from: "", to, undo: { type: "noop", params: {} } });
      } else if (old !== undefined) {
        const after = enabled ? answer.enabled === true : number(answer.value, old.value);
        const same = r.changes.find((c) => c.check?.param === old.name && c.check.type === (enabled ? "enabled" : "param"));
        if (same !== undefined) {
          same.to = to;
          same.after = after;
        } else {
          r.changes.push({
            label: enabled ? "On" : withoutChannel(old.name),
            from: enabled ? onOff(old.value > 0.5) : (old.display ?? String(old.value)),
            to,
            undo: enabled
              ? { type: "set_device_enabled", params: { ...deviceRef, enabled: old.value > 0.5 } }
              : { type: "set_device_parameter", params: { ...deviceRef, parameter: old.name, value: old.value } },
            after,
            check: { type: enabled ? "enabled" : "param", ref: deviceRef, param: old.name },
          });
        }
      }
      return answer;
    } catch (e) {
      failed(list, place, track, errorText(e));
      throw e;
    }
  }

  async function loadWrite(list: ChangeRecord[], params: Params, entry: LiveEntry | undefined, ref: Ref, track: string) {
    const name = text(params.name) !== "" ? text(params.name) : "EQ Eight";
    const place = `${track} · ${name}`;
    try {
      const answer = await plain("load_device", params);
      const at = typeof params.before_device_index === "number" ? params.before_device_index : undefined;
      const index = addedDevice(entry?.devices ?? [], readDevices(result(answer).devices), at);
      if (index >= 0) recordFor(list, place).loaded = { ref, index, name };
      cached = null;
      deviceCache.clear();
      return answer;
    } catch (e) {
      failed(list, place, track, errorText(e));
      throw e;
    }
  }

  async function trackWrite(list: ChangeRecord[], type: string, params: Params, set: LiveSet, entry: LiveEntry | undefined, ref: Ref, track: string) {
    const r = recordFor(list, track);
    let answer: Params;
    try {
      answer = result(await plain(type, params));
    } catch (e) {
      failed(list, track, track, errorText(e));
      throw e;
    }
    cached = null;
    if (entry === undefined) return answer;
    let change: ChangeEntry;
    const check = (t: ChangeCheck["type"], extra: Partial<ChangeCheck> = {}): ChangeCheck => ({ type: t, ref, ...extra });
    if (type === "set_track_volume") {
      change = {
        label: "Volume",
        from: entry.volumeDb !== "" ? entry.volumeDb : String(entry.volume),
        to: text(answer.display),
        undo: { type, params: { ...ref, value: entry.volume } },
        after: number(answer.value, entry.volume),
        check: check("volume"),
      };
    } else if (type === "set_track_pan") {
      const pan = number(answer.pan, 0);
      change = {
        label: "Pan",
        from: panText(entry.pan),
        to: panText(pan),
        undo: { type, params: { ...ref, pan: entry.pan } },
        after: pan,
        check: check("pan"),
      };
    } else if (type === "set_send") {
      const send = number(params.send_index, 0);
      const old = entry.sends.find((s) => s.index === send);
      const to = set.returns.find((x) => x.index === send);
      change = {
        label: `Send ${to?.name ?? String(send + 1)}`,
        from: old?.display ?? "",
        to: text(answer.display),
        undo: { type, params: { ...ref, send_index: send, value: old?.value ?? 0 } },
        after: number(answer.value, old?.value ?? 0),
        check: check("send", { send }),
      };
    } else {
      const mute = type === "set_track_mute";
      const was = mute ? entry.muted : entry.soloed;
      const now = (mute ? answer.muted : answer.soloed) === true;
      change = {
        label: mute ? "Mute" : "Solo",
        from: onOff(was),
        to: onOff(now),
        undo: { type, params: { ...ref, [mute ? "mute" : "solo"]: was } },
        after: now,
        check: check(mute ? "mute" : "solo"),
      };
    }
    r.changes.push(change);
    return answer;
  }

  const command: LiveCommand = async (type, params = {}) => {
    if (type === "get_tracks") {
      cached = await plain(type, params);
      return cached;
    }
    const list = records;
    if (list !== null && type === "get_device_parameters") {
      const answer = await plain(type, params);
      deviceCache.set(JSON.stringify({ ...placeRef(params), device_index: number(params.device_index, 0) }), readParameters(answer));
      return answer;
    }
    if (list === null || !recordedWrites.has(type)) return plain(type, params);
    let set: LiveSet;
    try {
      set = await tracks();
    } catch (e) {
      failed(list, "Track", "Track", errorText(e));
      throw e;
    }
    const { entry, ref } = placeEntry(set, params);
    const track = entry?.name ?? "Track";
    if (deviceWrites.has(type)) return deviceWrite(list, type, params, entry, ref, track);
    if (type === "load_device") return loadWrite(list, params, entry, ref, track);
    return trackWrite(list, type, params, set, entry, ref, track);
  };

  // Open holds, oldest first, each with the records as they stood when it
  // was opened (plain JSON, so a copy puts them back exactly).
  let holds: { list: ChangeRecord[]; before: string }[] = [];
  const putBack = (at: number) => {
    const h = holds[at];
    h.list.splice(0, h.list.length, ...(JSON.parse(h.before) as ChangeRecord[]));
    holds = holds.slice(0, at);
    // The take-back went through Live: what was cached may be stale.
    cached = null;
    deviceCache.clear();
  };

  function hold(): Holding {
    const list = records;
    if (list === null) return { keep() {}, drop() {} };
    const h = { list, before: JSON.stringify(list) };
    holds.push(h);
    return {
      keep() {
        const at = holds.indexOf(h);
        if (at >= 0) holds.splice(at, 1);
      },
      drop() {
        const at = holds.indexOf(h);
        if (at >= 0) putBack(at);
      },
    };
  }

  const around: Around = {
    start(name) {
      tool = name;
      cached = null;
      deviceCache.clear();
      holds = [];
      records = neverRecording.has(name) ? null : [];
    },
    finish() {
      if (holds.length > 0) putBack(0);
      const done = (records ?? []).filter((r) => r.changes.length > 0 || r.loaded !== undefined || r.error !== undefined);
      records = null;
      return done;
    },
  };

  async function undo(record: ChangeRecord): Promise<string> {
    cached = null;
    const set = readLiveSet(await plain("get_tracks", {}));
    // Only the newest write of each kind on each place stands in Live now.
    const newest = new Map<string, ChangeEntry>();
    for (const c of record.changes)
      if (c.check !== undefined && c.after !== undefined)
        newest.set(JSON.stringify([c.check.type, c.check.ref, c.check.param ?? null, c.check.send ?? null]), c);
    const parameters = new Map<string, Parameter[] | null>();
    const deviceParameters = async (ref: Ref): Promise<Parameter[] | null> => {
      const key = JSON.stringify(ref);
      if (!parameters.has(key)) {
        try {
          parameters.set(key, readParameters(await plain("get_device_parameters", ref)));
        } catch {
          parameters.set(key, null);
        }
      }
      return parameters.get(key) ?? null;
    };
    for (const c of newest.values()) {
      const check = c.check as ChangeCheck;
      const { entry } = placeEntry(set, check.ref);
      let now: unknown;
      if (check.type === "enabled" || check.type === "param") {
        // The same track and the same device must still sit where they were.
        const device = entry?.devices.find((d) => d.index === check.ref.device_index);
        if (entry !== undefined && device !== undefined && `${entry.name} · ${device.name}` === record.place) {
          const p = (await deviceParameters(check.ref))?.find((x) => x.name === check.param);
          if (p !== undefined) now = check.type === "enabled" ? p.value > 0.5 : p.value;
        }
      } else if (entry !== undefined && entry.name === record.place) {
        if (check.type === "volume") now = entry.volume;
        else if (check.type === "pan") now = entry.pan;
        else if (check.type === "send") now = entry.sends.find((s) => s.index === (check.send ?? 0))?.value;
        else if (check.type === "mute") now = entry.muted;
        else now = entry.soloed;
      }
      if (!sameValue(now, c.after)) throw new Error(`${record.place}: ${c.label} has been changed since; undo it in Live instead.`);
    }
    const loaded = record.loaded;
    if (loaded !== undefined) {
      const { entry } = placeEntry(set, loaded.ref);
      const device = entry?.devices.find((d) => d.index === loaded.index);
      if (
        entry === undefined ||
        device === undefined ||
        `${entry.name} · ${loaded.name}` !== record.place ||
        !device.name.toLowerCase().startsWith(loaded.name.toLowerCase().slice(0, 6))
      )
        throw new Error(`The ${loaded.name} has moved since; remove it in Live instead.`);
      await plain("delete_device", { ...loaded.ref, device_index: loaded.index });
      return `Removed the ${loaded.name}.`;
    }
    for (const c of [...record.changes].reverse()) if (c.undo.type !== "noop") await plain(c.undo.type, c.undo.params);
    return "Put back as it was.";
  }

  return { around, command, undo, hold };
}

const pageRecorder = changeRecorder(liveCommand);
export const changeRecording: Around = pageRecorder.around;
export const recordedLiveCommand: LiveCommand = pageRecorder.command;
export const undoChange = (record: ChangeRecord): Promise<string> => pageRecorder.undo(record);
export const holdChanges = (): Holding => pageRecorder.hold();
