// The editing tools and their change records against the fake Live running
// the real Remote Script: every command goes over the loopback link to the
// script, and the fake's own state is read back after each tool and each
// Undo.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mixSet, startFakeLive, type FakeLive } from "../../../tests/live/fake_live_process.mjs";
import { changeRecorder, type ChangeRecorder } from "./changes";
import { commandOver, type LiveRequest } from "./liveCommand";
import { liveTools } from "./liveTools";
import { runTool } from "./runTool";
import { stepLog, testAssistant } from "./testSupport";
import type { ChangeRecord, ToolStep } from "./types";

let live: FakeLive;
beforeAll(async () => {
  live = await startFakeLive();
}, 30000);
afterAll(() => live?.stop());
beforeEach(() => live.setSet(mixSet()));

// The song as a user would compare it: Live's view (the selected track) and
// its own undo history are not part of the mix.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const mix = async (): Promise<any> => {
  const { selected_track: _s, undo_depth: _u, redo_depth: _r, ...rest } = await live.dump();
  return rest;
};
const chainOf = async (track: number) =>
  ((await live.dump()).tracks[track].devices as { name: string }[]).map((d) => d.name);

const recorder = (request: LiveRequest = live.request) => changeRecorder(commandOver(request));

interface Called {
  content: string;
  error: boolean;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  value: any;
  records: ChangeRecord[];
}

// One tool call as a turn makes it.
async function use(r: ChangeRecorder, name: string, input: unknown): Promise<Called> {
  const a = testAssistant(liveTools(r.command), r.around);
  const log = stepLog();
  const out = await runTool(a, a.tools(), name, input, log.onStep);
  const step = log.steps.at(-1) as ToolStep;
  return { ...out, value: out.error ? null : JSON.parse(out.content), records: step.writes ?? [] };
}

describe("the tools", () => {
  it("are the six, in order", () => {
    expect(liveTools(async () => null).map((t) => t.name)).toEqual(["get_mix", "mixer", "eq", "device", "load_effect", "transport"]);
  });

  it("get_mix reads the set, records nothing and changes nothing", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "get_mix", {});
    expect(got.value).toMatchObject({ tempo: 124, playing: false, selected: "Kick", loop_brace: "bars 1-5 (loop off)" });
    expect(got.value.tracks[4]).toEqual({
      name: "Pads",
      type: "midi",
      in_group: "G - Music",
      volume: "0.0 dB",
      pan: "15L",
      sends: { "A Reverb": "-12.0 dB" },
      devices: ["Orvelline"],
    });
    expect(got.value.tracks[2]).toMatchObject({ name: "Bass 2", volume: "-inf dB" });
    expect(got.value.main).toEqual({ name: "Main", kind: "master", volume: "0.0 dB", pan: "C", devices: ["Glue Compressor", "Limiter"] });
    expect(got.records).toEqual([]);
    expect(await mix()).toEqual(before);
  });
});

describe("eq", () => {
  it("loads an EQ Eight in front of the instance inside a folded group, and Undo removes it", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "eq", { track: "Pads", bands: [{ type: "bell", hz: 250, gain_db: -2.5, q: 1.4 }] });
    expect(got.value.eq).toBe("EQ Eight (device 1)");
    expect(got.value.bands).toHaveLength(1);
    // A fresh EQ Eight in the fake has band 4 on at 286 Hz, near enough to take the bell.
    expect(got.value.bands[0]).toMatch(/^band 4: bell 2[45]\d Hz -2\.5 dB Q 1\.(39|40) \(was 286 Hz 0\.0 dB\)$/);
    const after = await live.dump();
    expect(after.tracks[4].devices.map((d: { name: string }) => d.name)).toEqual(["EQ Eight", "Orvelline"]);
    expect(after.tracks[3].fold_state).toBe(1);
    const band = got.value.bands[0].slice(5, 6);
    expect(after.tracks[4].devices[0].parameters).toMatchObject({ [`${band} Filter On A`]: 1, [`${band} Filter Type A`]: 3, [`${band} Gain A`]: -2.5 });

    expect(got.records).toHaveLength(1);
    const [record] = got.records;
    expect(record).toMatchObject({ place: "Pads · EQ Eight", tool: "eq", ok: true, loaded: { ref: { track_index: 4 }, index: 0, name: "EQ Eight" } });
    expect(record.changes.every((c) => c.from === "" && c.undo.type === "noop" && c.check === undefined)).toBe(true);
    expect(record.changes.map((c) => c.label)).toEqual([`${band} Filter On`, `${band} Filter Type`, `${band} Frequency`, `${band} Gain`, `${band} Resonance`]);
    expect(JSON.parse(JSON.stringify(record))).toEqual(record);

    expect(await r.undo(record)).toBe("Removed the EQ Eight.");
    expect(await mix()).toEqual(before);
  });

  it("puts two bells at 250 Hz on two bands of the EQ Eight already in front of the instance, and Undo puts it back", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "eq", {
      track: "Kick",
      bands: [
        { type: "bell", hz: 250, gain_db: -3 },
        { type: "bell", hz: 250, gain_db: -2 },
        { type: "high_pass", hz: 40 },
      ],
    });
    expect(got.value.eq).toBe("EQ Eight (device 1)");
    // Band 4 is on near 250 Hz; band 2 is the first free one; a high-pass takes band 1.
    expect(got.value.bands.map((b: string) => b.split(":")[0])).toEqual(["band 4", "band 2", "band 1"]);
    expect(got.value.bands[0]).toMatch(/^band 4: bell 2\d\d Hz -3\.0 dB \(was 286 Hz 0\.0 dB\)$/);
    expect(got.value.bands[1]).toMatch(/\(was off\)$/);
    expect(await chainOf(0)).toEqual(["EQ Eight", "Orvelline"]);
    const [record] = got.records;
    expect(record.place).toBe("Kick · EQ Eight");
    expect(record.loaded).toBeUndefined();
    expect(record.changes.find((c) => c.label === "2 Gain")).toMatchObject({ from: "0.0 dB", to: "-2.0 dB", after: -2, check: { type: "param", param: "2 Gain A" } });
    expect(await r.undo(record)).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });

  it("on Main with a limiter and no instance, loads the EQ Eight in front of the limiter", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "eq", { track: "Main", bands: [{ type: "low_shelf", hz: 80, gain_db: 9 }] });
    expect(got.value.eq).toBe("EQ Eight (device 2)");
    expect(got.value.bands[0]).toMatch(/^band [2-7]: low shelf \d+(\.\d)? Hz 6\.0 dB \(was /);
    expect((await live.dump()).master.devices.map((d: { name: string }) => d.name)).toEqual(["Glue Compressor", "EQ Eight", "Limiter"]);
    expect(await r.undo(got.records[0])).toBe("Removed the EQ Eight.");
    expect(await mix()).toEqual(before);
  });

  it("on Main whose limiter comes first, moves the EQ Eight Live appended back in front of it", async () => {
    const mixed = mixSet();
    mixed.master.devices = ["Limiter"];
    await live.setSet(mixed);
    const r = recorder();
    const got = await use(r, "eq", { track: "Main", bands: [{ type: "notch", hz: 3000 }] });
    expect(got.value.eq).toBe("EQ Eight (device 1)");
    expect((await live.dump()).master.devices.map((d: { name: string }) => d.name)).toEqual(["EQ Eight", "Limiter"]);
    expect(got.records[0].loaded?.index).toBe(0);
    expect(await r.undo(got.records[0])).toBe("Removed the EQ Eight.");
    expect((await live.dump()).master.devices.map((d: { name: string }) => d.name)).toEqual(["Limiter"]);
  });
});

describe("mixer", () => {
  it.each([
    ["volume_db 9 stops at +6 dB", [{ track: "Vocal", volume_db: 9 }], ["Vocal volume -1.1 dB → 6.0 dB"]],
    ["a nudge counts from the fader", [{ track: "Bass", nudge_db: -2 }], ["Bass volume -3.4 dB → -5.4 dB"]],
    [
      "pans of ±80 stop at the sides",
      [
        { track: "Kick", pan: -80 },
        { track: "Vocal", pan: 80 },
      ],
      ["Kick pan → 50L", "Vocal pan → 50R"],
    ],
    ["a send by the return's letter", [{ track: "Vocal", send: "b", send_db: -12 }], ["Vocal send to B Delay -20.9 dB → -12.0 dB"]],
    ["mute and solo", [{ track: "Pads", mute: true, solo: true }], ["Pads muted", "Pads soloed"]],
  ])("%s", async (_what, changes, done) => {
    const r = recorder();
    const got = await use(r, "mixer", { changes });
    expect(got.value).toEqual({ done });
  });

  it("records four changes on two places, and Undo puts every one back", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "mixer", {
      changes: [
        { track: "Vocal", nudge_db: -1.5, pan: 20 },
        { track: "A Reverb", mute: true },
        { track: "Vocal", send: "A Reverb", send_db: -18 },
      ],
    });
    expect(got.error).toBe(false);
    expect(got.records.map((x) => [x.place, x.changes.map((c) => `${c.label} ${c.from} → ${c.to}`)])).toEqual([
      ["Vocal", ["Volume -1.1 dB → -2.6 dB", "Pan C → 20R", "Send A Reverb -15.9 dB → -18.0 dB"]],
      ["A Reverb", ["Mute Off → On"]],
    ]);
    for (const x of got.records) expect(await r.undo(x)).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });

  it("two moves of one fader in one call: Undo checks the newest and puts back the first value", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "mixer", {
      changes: [
        { track: "Vocal", volume_db: -4 },
        { track: "Vocal", volume_db: -6 },
      ],
    });
    const [record] = got.records;
    // The tracks were read again after the first move.
    expect(record.changes.map((c) => `${c.from} → ${c.to}`)).toEqual(["-1.1 dB → -4.0 dB", "-4.0 dB → -6.0 dB"]);
    expect(await r.undo(record)).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });

  it("refuses a nudge on a fader that reads no number, and changes nothing", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "mixer", { changes: [{ track: "Bass 2", nudge_db: 2 }] });
    expect(got.content).toBe("Error: Bass 2's fader reads -inf dB: give volume_db instead.");
    expect(got.records).toEqual([]);
    expect(await mix()).toEqual(before);
    expect((await use(r, "mixer", { changes: [{ track: "Bass 2", volume_db: -10 }] })).value.done).toEqual(["Bass 2 volume -inf dB → -10.0 dB"]);
  });
});

describe("device", () => {
  it("reads a device by its position, and sets by display and by value", async () => {
    const before = await mix();
    const r = recorder();
    const read = await use(r, "device", { track: "Vocal", device: 1 });
    expect(read.value.device).toBe("Compressor");
    expect(read.value.parameters.map((p: { name: string }) => p.name)).toEqual(["Device On", "Threshold", "Ratio", "Character", "S/C On"]);
    expect(read.value.parameters[0]).toEqual({ name: "Device On", value: "On", choices: ["Off", "On"] });
    expect(read.value.parameters[2]).toEqual({ name: "Ratio", value: "2.00 : 1", range: [1, 100] });
    expect(read.records).toEqual([]);

    const set = await use(r, "device", {
      track: "Vocal",
      device: "compressor",
      set: [
        { parameter: "Threshold", display: -20 },
        { parameter: "Ratio", value: 4 },
        { parameter: "Threshold", display: -24 },
      ],
    });
    // Live's display is aimed at by bisection: it lands on the edge of the reading asked for.
    expect(set.value.done[0]).toMatch(/^Threshold -18\.0 dB → -20\.[01] dB$/);
    expect(set.value.done[1]).toBe("Ratio 2.00 : 1 → 4.00 : 1");
    const [record] = set.records;
    expect(record.place).toBe("Vocal · Compressor");
    // One entry per parameter: the first old value, the last new one.
    expect(record.changes.map((c) => `${c.label} ${c.from} → ${c.to}`)).toEqual([
      expect.stringMatching(/^Threshold -18\.0 dB → -24\.[01] dB$/),
      "Ratio 2.00 : 1 → 4.00 : 1",
    ]);
    expect(await r.undo(record)).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });

  it("switches a device off and shows it off in get_mix; Undo switches it on", async () => {
    const before = await mix();
    const r = recorder();
    const off = await use(r, "device", { track: "Vocal", device: "Compressor", on: false });
    expect(off.value).toEqual({ track: "Vocal", device: "Compressor", on: false, was: true });
    expect(off.records[0].changes).toMatchObject([{ label: "On", from: "On", to: "Off", after: false, check: { type: "enabled" } }]);
    expect((await use(r, "get_mix", {})).value.tracks[5].devices).toEqual(["Compressor (off)", "Orvelline"]);
    expect(await r.undo(off.records[0])).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });
});

describe("load_effect", () => {
  it("puts a Compressor in front of the instance beside the user's own, and Undo removes the new one only", async () => {
    // The user's Compressor is set by hand, so the two can be told apart.
    await live.user("param 1 0 0.4 Threshold");
    const before = await mix();
    const r = recorder();
    const got = await use(r, "load_effect", { track: "Bass", name: "Compressor" });
    expect(got.value).toEqual({ track: "Bass", loaded: "Compressor", devices: ["Compressor", "Compressor", "Orvelline"] });
    expect(got.records.map((x) => [x.place, x.loaded])).toEqual([["Bass · Compressor", { ref: { track_index: 1 }, index: 1, name: "Compressor" }]]);
    // With two of that name on the track, the device tool means the last one.
    expect((await use(r, "device", { track: "Bass", device: "Compressor", set: [{ parameter: "Ratio", value: 3 }] })).value.done).toEqual([
      "Ratio 2.00 : 1 → 3.00 : 1",
    ]);
    expect((await live.dump()).tracks[1].devices[1].parameters.Ratio).toBe(3);
    await live.user("param 1 1 2 Ratio");
    expect(await r.undo(got.records[0])).toBe("Removed the Compressor.");
    expect(await mix()).toEqual(before);
  });

  it("finds the new device by the chains even when the script names the user's device of that name", async () => {
    // A script that answers the first device of the name at or before the
    // position asked for, as some installed copies do.
    const firstOfName: LiveRequest = async (type, params) => {
      const reply = await live.request(type, params);
      if (type === "load_device" && reply.ok) {
        const result = reply.result as { device_index: number; devices: { index: number; name: string }[] };
        const named = result.devices.filter((d) => d.name === params.name);
        const before = params.before_device_index as number | undefined;
        result.device_index = (named.find((d) => before === undefined || d.index <= before) ?? named[0]).index;
      }
      return reply;
    };
    await live.user("param 1 0 0.4 Threshold");
    const before = await mix();
    const r = recorder(firstOfName);
    const got = await use(r, "load_effect", { track: "Bass", name: "Compressor" });
    expect(got.records[0].loaded?.index).toBe(1);
    expect(await r.undo(got.records[0])).toBe("Removed the Compressor.");
    expect(await mix()).toEqual(before);
  });

  it("loads before a device named or counted from 1", async () => {
    const r = recorder();
    const got = await use(r, "load_effect", { track: "Vocal", name: "Utility", before: 1 });
    // Live cannot put a device in front of the first one: it lands last and is moved there.
    expect(got.value.devices).toEqual(["Utility", "Compressor", "Orvelline"]);
    expect(got.records[0].loaded?.index).toBe(0);
    expect(await r.undo(got.records[0])).toBe("Removed the Utility.");
    expect(await chainOf(5)).toEqual(["Compressor", "Orvelline"]);
  });
});

describe("transport", () => {
  it.each([
    ["loop from bar 9", [4, 4], { action: "loop", from_bar: 9 }, { loop: true, loop_start: 32, loop_length: 32 }],
    ["loop bars 3 to 5 in 6/8", [6, 8], { action: "loop", from_bar: 3, to_bar: 5 }, { loop: true, loop_start: 6, loop_length: 6 }],
    ["play bar 5 in 3/4", [3, 4], { action: "play", bar: 5 }, { is_playing: true, current_song_time: 12 }],
    ["play bar 5 in 6/8", [6, 8], { action: "play", bar: 5 }, { is_playing: true, current_song_time: 12 }],
    ["play with no bar", [4, 4], { action: "play" }, { is_playing: true, current_song_time: 0 }],
  ])("%s", async (_what, signature, input, state) => {
    await live.setSet({ ...mixSet(), signature });
    const r = recorder();
    const got = await use(r, "transport", input);
    expect(got.error).toBe(false);
    expect(got.records).toEqual([]);
    expect(await live.dump()).toMatchObject(state);
  });

  it("stops", async () => {
    const r = recorder();
    await use(r, "transport", { action: "play", bar: 2 });
    expect((await use(r, "transport", { action: "stop" })).value).toEqual({ playing: false });
    expect((await live.dump()).is_playing).toBe(false);
  });
});

describe("Undo after the user changed Live", () => {
  it.each([
    ["a fader moved by hand", "mixer", { changes: [{ track: "Vocal", volume_db: -5 }] }, "volume 5 0.3", "Vocal: Volume has been changed since; undo it in Live instead."],
    [
      "a knob turned by hand",
      "device",
      { track: "Kick", device: "EQ Eight", set: [{ parameter: "4 Gain A", value: -3 }] },
      "param 0 0 -1 4 Gain A",
      "Kick · EQ Eight: 4 Gain has been changed since; undo it in Live instead.",
    ],
    [
      "tracks dragged so another one with the same state sits there",
      "mixer",
      { changes: [{ track: "Kick", mute: true }] },
      "order [1,0,2,3,4,5]",
      "Kick: Mute has been changed since; undo it in Live instead.",
    ],
    [
      "the added device dragged along its chain",
      "eq",
      { track: "Pads", bands: [{ type: "bell", hz: 500, gain_db: -2 }] },
      "move 4 0 1",
      "The EQ Eight has moved since; remove it in Live instead.",
    ],
  ])("%s: refuses and changes nothing", async (_what, tool, input, user, message) => {
    const r = recorder();
    const got = await use(r, tool, input);
    expect(got.error).toBe(false);
    await live.user(user);
    if (user.startsWith("order")) await live.request("set_track_mute", { track_index: 0, mute: true });
    const before = await live.dump();
    await expect(r.undo(got.records[0])).rejects.toThrow(message);
    expect(await live.dump()).toEqual(before);
  });
});

describe("records", () => {
  it("a failed write marks the record of its own place, not one whose name starts alike", async () => {
    const r = recorder();
    r.around.start("mixer");
    await r.command("set_track_volume", { track_index: 2, db: -10 });
    await expect(r.command("set_send", { track_index: 1, send_index: 5, db: -10 })).rejects.toThrow("Bass has no send 5");
    const records = r.around.finish();
    expect(records.map((x) => [x.place, x.ok, x.error, x.changes.length])).toEqual([
      ["Bass 2", true, undefined, 1],
      ["Bass", false, "Bass has no send 5", 0],
    ]);
  });

  it("a write that failed after some went in keeps them and the card's Undo", async () => {
    const before = await mix();
    const r = recorder();
    const got = await use(r, "device", {
      track: "Vocal",
      device: "Compressor",
      set: [
        { parameter: "Ratio", value: 3 },
        { parameter: "Makeup", value: 2 },
      ],
    });
    expect(got.content).toBe("Error: Parameter is disabled: Makeup");
    expect(got.records.map((x) => [x.place, x.ok, x.error, x.changes.map((c) => c.label)])).toEqual([
      ["Vocal · Compressor", true, "Parameter is disabled: Makeup", ["Ratio"]],
    ]);
    expect(await r.undo(got.records[0])).toBe("Put back as it was.");
    expect(await mix()).toEqual(before);
  });

  it("a device the tool added keeps its Undo when a later write on it failed", async () => {
    const before = await mix();
    const r = recorder();
    r.around.start("eq");
    await r.command("load_device", { track_index: 4, name: "EQ Eight" });
    await expect(r.command("set_device_parameter", { track_index: 4, device_index: 1, parameter: "9 Gain A", value: -3 })).rejects.toThrow(
      "Parameter not found: 9 Gain A",
    );
    const [record] = r.around.finish();
    expect(record).toMatchObject({ place: "Pads · EQ Eight", ok: true, error: "Parameter not found: 9 Gain A", loaded: { index: 1 } });
    expect(await r.undo(record)).toBe("Removed the EQ Eight.");
    expect(await mix()).toEqual(before);
  });

  it("the reading tools never record; the writing ones count their records for the page's lifetime", async () => {
    const r = recorder();
    r.around.start("transport");
    await r.command("set_track_mute", { track_index: 0, mute: true });
    expect(r.around.finish()).toEqual([]);
    r.around.start("mix_target");
    await r.command("set_track_mute", { track_index: 0, mute: false });
    const [first] = r.around.finish();
    const [second] = (await use(recorder(), "mixer", { changes: [{ track: "Kick", mute: true }] })).records;
    expect(first.tool).toBe("mix_target");
    expect(Number(second.id.slice(1))).toBeGreaterThan(Number(first.id.slice(1)));
    expect(first.id).toMatch(/^m\d+$/);
  });
});

describe("inputs of the wrong kind", () => {
  it.each([
    ["mixer", {}, "mixer needs changes: a list of {track, volume_db?, nudge_db?, pan?, mute?, solo?, send?, send_db?}."],
    ["mixer", { changes: "Vocal -3" }, "mixer needs changes: a list of {track, volume_db?, nudge_db?, pan?, mute?, solo?, send?, send_db?}."],
    ["mixer", { changes: [5] }, "Each change is an object naming its track."],
    ["mixer", { changes: [{ volume_db: -3 }] }, "Name the track."],
    ["mixer", { changes: [{ track: "Vocal", send: "Kick", send_db: -3 }] }, "Kick is not a return."],
    ["mixer", { changes: [{ track: "Nobody", mute: true }] }, 'No track called "Nobody" (have: Kick, Bass, Bass 2, G - Music, Pads, Vocal, A Reverb, B Delay, Main).'],
    ["eq", { track: "Pads" }, "eq needs bands: a list of {type, hz, gain_db?, q?}."],
    ["eq", { track: "Pads", bands: ["250"] }, "Each band is an object with a type and hz."],
    ["eq", { track: "Pads", bands: [{ type: "bell", hz: 250 }, { type: "wobble", hz: 100 }] }, "Unknown band type wobble"],
    ["eq", { bands: [{ type: "bell", hz: 250 }] }, "Name the track."],
    ["device", { track: "Vocal" }, "Name the device on Vocal, or give its position (1 = first)."],
    ["device", { track: "Vocal", device: 9 }, "Vocal has no device 9 (has: Compressor, Orvelline)."],
    ["device", { track: "Vocal", device: 1, set: "Ratio 4" }, "set is a list of {parameter, value? or display?}."],
    ["device", { track: "Vocal", device: 1, set: [{ value: 4 }] }, "Each set entry names its parameter: {parameter, value? or display?}."],
    ["device", { track: "Vocal", device: 1, set: [{ parameter: "Attack", value: 4 }] }, 'Compressor has no parameter "Attack" (read the device first).'],
    ["load_effect", { track: "Vocal" }, "Name the effect to load (EQ Eight, Compressor, Utility…)."],
    ["load_effect", { track: "Vocal", name: "Space Echo 9000" }, "Live's browser has no audio effect called Space Echo 9000"],
    ["load_effect", { track: "Vocal", name: "Utility", before: "Glue" }, 'Vocal has no device "Glue" (has: Compressor, Orvelline).'],
    ["nothing", {}, "No tool called nothing"],
  ])("%s %j: %s", async (tool, input, message) => {
    const before = await mix();
    const got = await use(recorder(), tool, input);
    expect(got.content).toBe(`Error: ${message}`);
    expect(await mix()).toEqual(before);
  });
});
