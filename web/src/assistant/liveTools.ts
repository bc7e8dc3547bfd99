// The six tools through which the assistant edits the mix in Live: get_mix,
// mixer, eq, device, load_effect and transport. They name tracks as Live
// shows them, resolve those names at call time, and answer with short
// "old → new" texts the model reports to the user.
//
// liveTools(command) → the six ToolDefs, in that order, over a LiveCommand;
//   the assistant gives them recordedLiveCommand (changes.ts), so every write
//   lands in a change record with Undo.
// loadInFront(command, entry, name, target) loads a device in front of a
//   device of the track (or at its end), found by the chain comparison; the
//   listening tools' target moves use it too.
// Every failure is a sentence for the model; a Live command that fails ends
// the tool with the command's own sentence, and what was written before stays
// written (and recorded).
import { barToBeats, barsText } from "./bars";
import type { LiveCommand } from "./liveCommand";
import {
  addedDevice,
  displayNumber,
  number,
  placeParams,
  readDevices,
  readLiveSet,
  resolveDevice,
  resolveTrack,
  text,
  trackSummary,
  type LiveDevice,
  type LiveEntry,
} from "./liveSet";
import { isObject, throwIfStopped, type ToolDef } from "./types";

type Params = Record<string, unknown>;
const result = (v: unknown): Params => (isObject(v) ? v : {});

const parameterList = (answer: unknown): Params[] => {
  const list = result(answer).parameters;
  return Array.isArray(list) ? list.filter(isObject) : [];
};

const trackSchema = { type: "string", description: "the track, group or return as Live names it, or Main" };

export const bandTypes: Record<string, number> = {
  high_pass_48: 0,
  high_pass: 1,
  low_shelf: 2,
  bell: 3,
  notch: 4,
  high_shelf: 5,
  low_pass: 6,
  low_pass_48: 7,
};

// The instance of this product on a track: flagged by the Remote Script, or
// named so.
export const instanceOf = (entry: LiveEntry): LiveDevice | undefined =>
  entry.devices.find((d) => d.orvelline || d.name.toLowerCase().includes("orvelline"));

const limiterOf = (entry: LiveEntry): LiveDevice | undefined =>
  entry.devices.find((d) => /limiter|pro-l|mastering/i.test(d.name));

// Loads a device on a track in front of a target device (or at the end), and
// moves it there when Live put it after the target. The index it ends at and
// the chain as Live then lists it.
export async function loadInFront(
  call: LiveCommand,
  entry: LiveEntry,
  name: string,
  target: LiveDevice | undefined,
): Promise<{ index: number; devices: LiveDevice[] }> {
  const place = placeParams(entry);
  const loaded = result(await call("load_device", { ...place, name, ...(target !== undefined ? { before_device_index: target.index } : {}) }));
  let devices = readDevices(loaded.devices);
  let index = addedDevice(entry.devices, devices, target?.index);
  if (index < 0) throw new Error(`Live did not add the ${name} to ${entry.name}.`);
  if (target !== undefined) {
    const targetNow = index <= target.index ? target.index + 1 : target.index;
    if (index > targetNow) {
      const moved = result(await call("move_device", { ...place, device_index: index, to_index: targetNow }));
      index = targetNow;
      if (Array.isArray(moved.devices)) devices = readDevices(moved.devices);
    }
  }
  return { index, devices };
}

export function liveTools(command: LiveCommand): ToolDef[] {
  // Each tool's commands stop at the next one once the turn is stopped.
  const guarded =
    (signal: AbortSignal): LiveCommand =>
    (type, params) => {
      throwIfStopped(signal);
      return command(type, params);
    };

  const getMix: ToolDef = {
    name: "get_mix",
    description:
      "The mix as Live has it: every track with its group, fader (dB), pan, mute and solo, its sends that are up, and its devices in order (Orvelline instances included); the returns and Main; the tempo, whether Live is playing, and the loop brace. Call it first.",
    input_schema: { type: "object", properties: {} },
    async run(_input, signal) {
      const call = guarded(signal);
      const set = readLiveSet(await call("get_tracks"));
      const session = result(await call("get_session_info"));
      let selection: Params | null = null;
      try {
        selection = result(await call("get_selection"));
      } catch {
        selection = null;
      }
      const out: Params = { tempo: session.tempo, playing: session.is_playing };
      if (selection !== null) {
        const which = selection.selected_track;
        const name = which === -1 ? "Main" : set.tracks.find((t) => t.index === which)?.name;
        if (name !== undefined) out.selected = name;
        const loop = result(selection.loop);
        const start = number(loop.start, 0);
        const length = number(loop.length, 0);
        out.loop_brace =
          length === 0
            ? "none"
            : `${barsText(start, length, session)}${loop.on === false ? " (loop off)" : ""}`;
      }
      out.tracks = set.tracks.map((t) => trackSummary(t, set.returns));
      out.returns = set.returns.map((t) => trackSummary(t, set.returns));
      if (set.master !== null) out.main = trackSummary(set.master, set.returns);
      return out;
    },
  };

  const mixer: ToolDef = {
    name: "mixer",
    description:
      'Move faders, pans, sends, mutes and solos, on any number of tracks in one call: changes [{track, volume_db?, nudge_db? (relative), pan? (-50 left .. 50 right, 0 centre), mute?, solo?, send?, send_db?}] (send names the return: "A Reverb" or "A"). Returns each change with its old and new value. Small steps: 1-3 dB.',
    input_schema: {
      type: "object",
      properties: {
        changes: {
          type: "array",
          items: {
            type: "object",
            properties: {
              track: trackSchema,
              volume_db: { type: "number" },
              nudge_db: { type: "number" },
              pan: { type: "number" },
              mute: { type: "boolean" },
              solo: { type: "boolean" },
              send: { type: "string" },
              send_db: { type: "number" },
            },
            required: ["track"],
          },
        },
      },
      required: ["changes"],
    },
    async run(input, signal) {
      const call = guarded(signal);
      const changes = input.changes;
      if (!Array.isArray(changes) || changes.length === 0)
        throw new Error("mixer needs changes: a list of {track, volume_db?, nudge_db?, pan?, mute?, solo?, send?, send_db?}.");
      if (!changes.every(isObject)) throw new Error("Each change is an object naming its track.");
      const set = readLiveSet(await call("get_tracks"));
      const done: string[] = [];
      for (const change of changes) {
        const entry = resolveTrack(set, change.track);
        const place = placeParams(entry);
        const volume = typeof change.volume_db === "number" && Number.isFinite(change.volume_db) ? change.volume_db : null;
        const nudge = typeof change.nudge_db === "number" && Number.isFinite(change.nudge_db) ? change.nudge_db : null;
        if (volume !== null || nudge !== null) {
          let target = volume;
          if (target === null) {
            const reading = entry.volumeDb.replace("dB", "").trim();
            const current = reading === "" ? NaN : Number(reading);
            if (!Number.isFinite(current)) throw new Error(`${entry.name}'s fader reads ${entry.volumeDb || "nothing"}: give volume_db instead.`);
            target = current + (nudge ?? 0);
          }
          const answer = result(await call("set_track_volume", { ...place, db: Math.min(target, 6) }));
          done.push(`${entry.name} volume ${entry.volumeDb !== "" ? entry.volumeDb : "?"} → ${text(answer.display)}`);
        }
        if (typeof change.pan === "number" && Number.isFinite(change.pan)) {
          const answer = result(await call("set_track_pan", { ...place, pan: Math.max(-1, Math.min(1, change.pan / 50)) }));
          done.push(`${entry.name} pan → ${text(answer.display) !== "" ? text(answer.display) : String(change.pan)}`);
        }
        if (typeof change.mute === "boolean") {
          await call("set_track_mute", { ...place, mute: change.mute });
          done.push(`${entry.name} ${change.mute ? "muted" : "unmuted"}`);
        }
        if (typeof change.solo === "boolean") {
          await call("set_track_solo", { ...place, solo: change.solo });
          done.push(`${entry.name} ${change.solo ? "soloed" : "unsoloed"}`);
        }
        if (typeof change.send_db === "number" && Number.isFinite(change.send_db)) {
          const to = resolveTrack(set, text(change.send, "A") || "A");
          if (to.kind !== "return") throw new Error(`${to.name} is not a return.`);
          const old = entry.sends.find((s) => s.index === to.index);
          const answer = result(await call("set_send", { ...place, send_index: to.index, db: change.send_db }));
          done.push(`${entry.name} send to ${to.name} ${old?.display ?? "?"} → ${text(answer.display)}`);
        }
      }
      return { done };
    },
  };

  const eq: ToolDef = {
    name: "eq",
    description:
      "EQ a track, group, return or Main with Live's EQ Eight: bands [{type, hz, gain_db?, q?}], type bell | notch | low_shelf | high_shelf | high_pass | high_pass_48 | low_pass | low_pass_48. Uses the EQ Eight already in front of the track's Orvelline (or the track's last one), else loads one there, so what Orvelline hears includes the move. A high-pass takes band 1, a low-pass band 8; bells and shelves take the band already near that frequency, else the next free one of 2-7. Frequency and Q as the display reads (250 = 250 Hz). Returns old and new per band. Cuts of 1.5-3 dB, Q 1-2 for mud, narrower (Q 3-5) for a resonance.",
    input_schema: {
      type: "object",
      properties: {
        track: trackSchema,
        bands: {
          type: "array",
          items: {
            type: "object",
            properties: {
              type: { type: "string", enum: Object.keys(bandTypes) },
              hz: { type: "number" },
              gain_db: { type: "number" },
              q: { type: "number" },
            },
            required: ["type", "hz"],
          },
        },
      },
      required: ["track", "bands"],
    },
    async run(input, signal) {
      const call = guarded(signal);
      const bands = input.bands;
      if (!Array.isArray(bands) || bands.length === 0) throw new Error("eq needs bands: a list of {type, hz, gain_db?, q?}.");
      if (!bands.every(isObject)) throw new Error("Each band is an object with a type and hz.");
      // Every band is checked before anything is loaded or set.
      const wanted = bands.map((b) => {
        const type = text(b.type, "bell") || "bell";
        if (!(type in bandTypes)) throw new Error(`Unknown band type ${type}`);
        return { type, hz: number(b.hz, 1000), gain: b.gain_db, q: b.q };
      });
      const set = readLiveSet(await call("get_tracks"));
      const entry = resolveTrack(set, input.track);
      const place = placeParams(entry);
      const instance = instanceOf(entry);
      const eqs = entry.devices.filter((d) => d.className === "Eq8" && (instance === undefined || d.index < instance.index));
      let eqIndex: number;
      if (eqs.length > 0) eqIndex = eqs[eqs.length - 1].index;
      else {
        const target = instance ?? (entry.kind === "master" ? limiterOf(entry) : undefined);
        eqIndex = (await loadInFront(call, entry, "EQ Eight", target)).index;
      }
      const device = { ...place, device_index: eqIndex };
      const parameters = parameterList(await call("get_device_parameters", device));
      const find = (name: string) => parameters.find((p) => p.name === name);
      const need = (name: string) => {
        const p = find(name);
        if (p === undefined) throw new Error(`${entry.name}'s EQ Eight has no parameter "${name}".`);
        return p;
      };
      const on = (band: number) => number(find(`${band} Filter On A`)?.value, 0) > 0.5;
      const used = new Set<number>();
      const lines: string[] = [];
      for (const b of wanted) {
        let band = 0;
        if (b.type === "high_pass" || b.type === "high_pass_48") band = 1;
        else if (b.type === "low_pass" || b.type === "low_pass_48") band = 8;
        else {
          const free = [2, 3, 4, 5, 6, 7].filter((n) => !used.has(n));
          band =
            free.find((n) => {
              const hz = displayNumber(text(find(`${n} Frequency A`)?.display));
              return on(n) && hz !== null && hz > 0 && Math.abs(Math.log2(hz / b.hz)) < 0.34;
            }) ??
            free.find((n) => !on(n)) ??
            0;
        }
        if (band === 0) throw new Error(`${entry.name}'s EQ Eight has no free band left.`);
        used.add(band);
        const frequency = need(`${band} Frequency A`);
        const gain = find(`${band} Gain A`);
        const was = on(band) ? `${text(frequency.display)} ${text(gain?.display)}`.trim() : "off";
        const write = async (p: Params, value: Params) => result(await call("set_device_parameter", { ...device, parameter: p.name, ...value }));
        await write(need(`${band} Filter On A`), { value: 1 });
        await write(need(`${band} Filter Type A`), { value: bandTypes[b.type] });
        const hz = await write(frequency, { target_display: b.hz });
        let line = `band ${band}: ${b.type.replace(/_/g, " ")} ${text(hz.display)}`;
        if (b.type === "bell" || b.type === "low_shelf" || b.type === "high_shelf") {
          const g = await write(need(`${band} Gain A`), { value: Math.max(-12, Math.min(6, number(b.gain, 0))) });
          line += ` ${text(g.display)}`;
        }
        if (typeof b.q === "number" && Number.isFinite(b.q)) {
          // Live names the Q knob Resonance.
          const q = find(`${band} Q A`) ?? need(`${band} Resonance A`);
          const answer = await write(q, { target_display: b.q });
          line += ` Q ${text(answer.display)}`;
        }
        lines.push(`${line} (was ${was})`);
      }
      return { track: entry.name, eq: `EQ Eight (device ${eqIndex + 1})`, bands: lines };
    },
  };

  const device: ToolDef = {
    name: "device",
    description:
      'A device on a track (by name, e.g. "Glue Compressor", or its position from get_mix, 1 = first): with no set, its parameters and values; set [{parameter, value? (raw) or display? (the number the display should read: Hz, dB, ms, %)}] changes them, returning old and new. on: true / false switches it on or off. Read before setting: parameter names are Live\'s own.',
    input_schema: {
      type: "object",
      properties: {
        track: trackSchema,
        device: { type: ["string", "number"], description: "name, or position (1 = first)" },
        set: {
          type: "array",
          items: {
            type: "object",
            properties: { parameter: { type: "string" }, value: { type: "number" }, display: { type: "number" } },
            required: ["parameter"],
          },
        },
        on: { type: "boolean" },
      },
      required: ["track", "device"],
    },
    async run(input, signal) {
      const call = guarded(signal);
      if (input.set !== undefined && !Array.isArray(input.set)) throw new Error("set is a list of {parameter, value? or display?}.");
      const entries = Array.isArray(input.set) ? input.set : [];
      if (!entries.every((s) => isObject(s) && typeof s.parameter === "string" && s.parameter !== ""))
        throw new Error("Each set entry names its parameter: {parameter, value? or display?}.");
      const set = readLiveSet(await call("get_tracks"));
      const entry = resolveTrack(set, input.track);
      const found = resolveDevice(entry, input.device, true);
      const address = { ...placeParams(entry), device_index: found.index };
      if (typeof input.on === "boolean") {
        await call("set_device_enabled", { ...address, enabled: input.on });
        return { track: entry.name, device: found.name, on: input.on, was: found.active };
      }
      const parameters = parameterList(await call("get_device_parameters", address));
      const shown = (p: Params) => (typeof p.display === "string" ? p.display : p.value);
      if (entries.length === 0) {
        return {
          track: entry.name,
          device: found.name,
          parameters: parameters
            .filter((p) => p.enabled !== false)
            .map((p) => ({
              name: p.name,
              value: shown(p),
              ...(Array.isArray(p.items) && p.items.length > 0 ? { choices: p.items } : { range: [p.min, p.max] }),
            })),
        };
      }
      const done: string[] = [];
      for (const s of entries as Params[]) {
        const name = s.parameter as string;
        const p = parameters.find((x) => x.name === name);
        if (p === undefined) throw new Error(`${found.name} has no parameter "${name}" (read the device first).`);
        const aim =
          typeof s.display === "number" && Number.isFinite(s.display) ? { target_display: s.display } : { value: number(s.value, number(p.value, 0)) };
        const answer = result(await call("set_device_parameter", { ...address, parameter: name, ...aim }));
        done.push(`${name} ${String(shown(p))} → ${String(shown(answer))}`);
      }
      return { track: entry.name, device: found.name, done };
    },
  };

  const loadEffect: ToolDef = {
    name: "load_effect",
    description:
      "Load one of Live's audio effects by name (EQ Eight, Glue Compressor, Compressor, Utility, Saturator, Multiband Dynamics, Auto Filter, Limiter…) onto a track, in front of its Orvelline so Orvelline hears it (or before: a device name or position). Returns the device chain.",
    input_schema: {
      type: "object",
      properties: { track: trackSchema, name: { type: "string" }, before: { type: ["string", "number"] } },
      required: ["track", "name"],
    },
    async run(input, signal) {
      const call = guarded(signal);
      const name = text(input.name).trim();
      if (name === "") throw new Error("Name the effect to load (EQ Eight, Compressor, Utility…).");
      const set = readLiveSet(await call("get_tracks"));
      const entry = resolveTrack(set, input.track);
      const target = input.before !== undefined && input.before !== null ? resolveDevice(entry, input.before, true) : instanceOf(entry);
      const { devices } = await loadInFront(call, entry, name, target);
      return { track: entry.name, loaded: name, devices: devices.map((d) => d.name) };
    },
  };

  const transport: ToolDef = {
    name: "transport",
    description:
      "Play from a bar, stop, or set the loop brace (from_bar to to_bar, looping on) so the listening tools can judge a section: action play | stop | loop.",
    input_schema: {
      type: "object",
      properties: {
        action: { type: "string", enum: ["play", "stop", "loop"] },
        bar: { type: "number" },
        from_bar: { type: "number" },
        to_bar: { type: "number" },
      },
      required: ["action"],
    },
    async run(input, signal) {
      const call = guarded(signal);
      if (input.action === "stop") return call("stop_playback");
      const session = await call("get_session_info");
      if (input.action === "loop") {
        const from = number(input.from_bar, 1);
        const to = Math.max(from + 1, number(input.to_bar, from + 8));
        const start = barToBeats(from, session);
        return call("set_loop", { on: true, start, length: barToBeats(to, session) - start });
      }
      try {
        await call("set_song", { back_to_arranger: false });
      } catch {
        // Live without an arrangement switch plays as it is.
      }
      return call("play_from", { beats: barToBeats(number(input.bar, 1), session) });
    },
  };

  return [getMix, mixer, eq, device, loadEffect, transport];
}
