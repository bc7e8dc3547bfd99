import { describe, expect, it } from "vitest";
import { barToBeats, beatsToBar, quarterNotesPerBar } from "./bars";
import { commandOver } from "./liveCommand";
import { addedDevice, displayNumber, panText, readLiveSet, resolveDevice, resolveTrack, trackSummary, type LiveDevice } from "./liveSet";

const dev = (index: number, name: string, className = name, active = true) => ({ index, name, class_name: className, active, orvelline: name === "Orvelline" });
const track = (index: number, name: string, extra: Record<string, unknown> = {}) => ({
  index,
  kind: "track",
  name,
  volume: 0.85,
  pan: 0,
  muted: false,
  soloed: false,
  devices: [],
  type: "audio",
  is_group: false,
  volume_db: "0.0 dB",
  sends: [],
  ...extra,
});
const set = readLiveSet({
  tracks: [
    track(0, "Kick", { devices: [dev(0, "EQ Eight", "Eq8"), dev(1, "Orvelline", "PluginDevice")] }),
    track(1, "Bass", { type: "midi" }),
    track(2, "Bass 2"),
    track(3, "G - Music", { type: "group", is_group: true }),
    track(4, "Pads", { group: "G - Music", pan: -0.5, muted: true, sends: [{ index: 0, value: 0.5, display: "-12.0 dB" }, { index: 1, value: 0, display: "-inf dB" }] }),
    track(5, "Vocal", { devices: [dev(0, "Compressor", "Compressor2"), dev(1, "EQ Eight", "Eq8", false), dev(2, "Compressor", "Compressor2")] }),
  ],
  returns: [
    { ...track(0, "A Reverb"), kind: "return" },
    { ...track(1, "B Delay"), kind: "return" },
  ],
  master: { ...track(-1, "Main"), kind: "master" },
});

describe("resolveTrack", () => {
  it.each([
    ["Main", "Main"],
    ["  stereo out ", "Main"],
    ["MIXBUS", "Main"],
    ["b", "B Delay"],
    ["send b", "B Delay"],
    ["Return B", "B Delay"],
    ["bass", "Bass"],
    ["g - music", "G - Music"],
    ["5", "Pads"],
    ["2", "Bass 2"],
    ["verb", "A Reverb"],
  ])("%j is %s", (given, name) => {
    expect(resolveTrack(set, given).name).toBe(name);
  });

  it.each([
    ["master bus", 'No track called "master bus" (have: Kick, Bass, Bass 2, G - Music, Pads, Vocal, A Reverb, B Delay, Main).'],
    ["bas", '"bas" could be Bass, Bass 2: name one.'],
    ["", "Name the track."],
    ["   ", "Name the track."],
    [undefined, "Name the track."],
    [7, "Name the track."],
    ["9", 'No track called "9" (have: Kick, Bass, Bass 2, G - Music, Pads, Vocal, A Reverb, B Delay, Main).'],
  ])("%j fails: %s", (given, message) => {
    expect(() => resolveTrack(set, given)).toThrow(message);
  });
});

describe("resolveDevice", () => {
  const vocal = resolveTrack(set, "Vocal");
  it.each([
    [1, true, 0],
    [0, false, 0],
    ["Compressor", false, 2],
    ["eq", false, 1],
    ["compressor2", false, 2],
  ])("%j (a position: %s) is the device at %d", (ref, position, index) => {
    expect(resolveDevice(vocal, ref, position).index).toBe(index);
  });

  it.each([
    [vocal, 4, true, "Vocal has no device 4 (has: Compressor, EQ Eight, Compressor)."],
    [resolveTrack(set, "Bass"), "Utility", false, 'Bass has no device "Utility" (has: none).'],
    [vocal, undefined, true, "Name the device on Vocal, or give its position (1 = first)."],
  ])("fails with a sentence", (entry, ref, position, message) => {
    expect(() => resolveDevice(entry, ref, position)).toThrow(message);
  });
});

describe("texts for the model", () => {
  it.each([
    [-0.5, "25L"],
    [0.004, "C"],
    [-0.004, "C"],
    [1, "50R"],
    [0.31, "16R"],
  ])("pan %d reads %s", (pan, shown) => expect(panText(pan)).toBe(shown));

  it("sums a track up for get_mix", () => {
    expect(trackSummary(resolveTrack(set, "Pads"), set.returns)).toEqual({
      name: "Pads",
      type: "audio",
      in_group: "G - Music",
      volume: "0.0 dB",
      pan: "25L",
      muted: true,
      sends: { "A Reverb": "-12.0 dB" },
      devices: [],
    });
    expect(trackSummary(resolveTrack(set, "Vocal"), set.returns).devices).toEqual(["Compressor", "EQ Eight (off)", "Compressor"]);
    expect(trackSummary(resolveTrack(set, "G - Music"), set.returns).type).toBe("group");
    expect(trackSummary(resolveTrack(set, "main"), set.returns)).toMatchObject({ kind: "master", pan: "C" });
  });

  it.each([
    ["2.50 kHz", 2500],
    ["-4.0 dB", -4],
    ["250 Hz", 250],
    ["12.5 kHz", 12500],
    ["-inf dB", null],
    ["Off", null],
    ["", null],
  ])("the display %j reads %s", (display, value) => expect(displayNumber(display)).toBe(value));
});

describe("addedDevice", () => {
  const chain = (...names: string[]): LiveDevice[] =>
    names.map((name, index) => ({ index, name, className: name, active: true, orvelline: name === "Orvelline" }));
  it.each([
    ["appended", chain("Compressor"), chain("Compressor", "Utility"), undefined, 1],
    ["in front of the instance", chain("Orvelline"), chain("EQ Eight", "Orvelline"), 0, 0],
    ["beside the user's own of that name, where aimed", chain("Compressor", "Orvelline"), chain("Compressor", "Compressor", "Orvelline"), 1, 1],
    ["beside the user's own, aimed nowhere", chain("Compressor"), chain("Compressor", "Compressor"), undefined, 1],
    ["nothing added", chain("Compressor"), chain("Compressor"), undefined, -1],
    ["the chain changed otherwise", chain("Compressor", "Utility"), chain("Utility", "EQ Eight", "Compressor"), undefined, -1],
  ])("%s", (_what, before, after, at, index) => {
    expect(addedDevice(before, after, at)).toBe(index);
  });
});

describe("bars", () => {
  it.each([
    [4, 4, 4],
    [3, 4, 3],
    [6, 8, 3],
    [7, 8, 3.5],
    [0, 0, 4],
    [undefined, undefined, 4],
  ])("%s/%s holds %d quarter notes", (numerator, denominator, quarters) => {
    expect(quarterNotesPerBar({ signature_numerator: numerator, signature_denominator: denominator })).toBe(quarters);
  });

  it("puts bars where Live counts them and back", () => {
    expect(barToBeats(5, { signature_numerator: 6, signature_denominator: 8 })).toBe(12);
    expect(barToBeats(1, {})).toBe(0);
    expect(beatsToBar(32, { signature_numerator: 4, signature_denominator: 4 })).toBe(9);
  });
});

describe("liveCommand", () => {
  it.each([
    ["no reply", null, "Orvelline is not connected to Live (Settings → Live)."],
    ["a failure with its sentence", { ok: false, rttMs: 3, error: "Track 9 does not exist", result: null }, "Track 9 does not exist"],
    ["a failure without one", { ok: false, rttMs: 3, error: "", result: null }, "set_loop failed"],
  ])("%s", async (_what, reply, message) => {
    await expect(commandOver(async () => reply)("set_loop", {})).rejects.toThrow(message);
  });

  it("answers the command's result and sends its parameters as given", async () => {
    const sent: unknown[] = [];
    const command = commandOver(async (type, params) => {
      sent.push([type, params]);
      return { ok: true, rttMs: 1, error: "", result: { on: true } };
    });
    expect(await command("set_loop", { on: true })).toEqual({ on: true });
    expect(await command("get_tracks")).toEqual({ on: true });
    expect(sent).toEqual([["set_loop", { on: true }], ["get_tracks", {}]]);
  });
});
