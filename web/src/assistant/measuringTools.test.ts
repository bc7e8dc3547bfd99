// The five tools that change Live while they measure, on the rig
// (listenRig.ts): what they find in the simulated mix, that what they change
// to measure is put back (and named when it cannot be), that the user's own
// devices are left alone, and that the moves they keep come with change
// records whose Undo leaves the set as it was.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { realClock, type Listening } from "./listenAccess";
import { Rig } from "./listenRig";
import { ducking, groupKey, muddy, ownBand, phase, shape } from "./listenScenarios";
import { applyTargetMoves, cutPlan, sameCollision } from "./measuringTools";
import type { ChangeRecord } from "./types";

let rig: Rig;
beforeAll(async () => {
  rig = await Rig.start();
}, 30000);
afterAll(() => rig?.stop());

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const chain = (mix: any, track: string) => mix.tracks.find((t: { name: string }) => t.name === track).devices;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const names = (mix: any, track: string) => chain(mix, track).map((d: { name: string }) => d.name);

async function undoAll(records: ChangeRecord[]): Promise<void> {
  const recorder = rig.recorder();
  for (const r of [...records].reverse()) await recorder.undo(r);
}

describe("mix_contribution", () => {
  beforeEach(() => rig.load(phase()));

  it("finds the sub's group taking the kick's low end out, with Main's mastering off while it measures", async () => {
    const before = await rig.mix();
    const got = await rig.call("mix_contribution", { seconds: 4, play_from_bar: 1 });
    expect(got.value).toMatchObject({ bus: "Master", seconds: 4, master_bypassed_while_measuring: ["Glue Compressor", "Limiter"], repeat_spread_db: 0 });
    expect(got.value.cancelling.some((v: string) => v.startsWith("Low takes "))).toBe(true);
    expect(got.value.parts.find((p: { part: string }) => p.part === "Music").verdict).toMatch(/^Music carries the low-mid/);
    expect(got.value.low_mids).toMatch(/^Most low-mid \(150-400 Hz\) weight: Music \+\d+\.\d dB\.$/);
    expect(got.value.not_playing).toEqual(["A Reverb"]);
    expect(rig.files.names("snapshots")).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it("with keep_master leaves Main's chain alone, and never mutes a part that plays nothing", async () => {
    const s = phase();
    delete s.sounds.Pads;
    await rig.load(s);
    const got = await rig.call("mix_contribution", { seconds: 3, play_from_bar: 1, keep_master: true });
    expect(got.value.master_bypassed_while_measuring).toBeUndefined();
    expect(got.commands).not.toContain("set_device_enabled");
    expect(got.value.not_playing).toEqual(["Music", "A Reverb"]);
    expect(rig.log.filter((c) => c.type === "set_track_mute").map((c) => c.params.track_index)).not.toContain(4);
  });

  it("names a device it could not switch back on", async () => {
    const clean = await rig.call("mix_contribution", { seconds: 3, play_from_bar: 1 });
    const restore = clean.commands.lastIndexOf("set_device_enabled") + 1;
    await rig.load(phase());
    const got = await rig.call("mix_contribution", { seconds: 3, play_from_bar: 1 }, { failAt: restore });
    expect(got.value.not_put_back).toEqual(["Glue Compressor on Main is still switched off (Live refused set_device_enabled (a test's failure).)"]);
    expect((await rig.mix()).master.devices.map((d: { parameters: Record<string, number> }) => d.parameters["Device On"])).toEqual([0, 1, undefined]);
  });
});

describe("duck_check", () => {
  it("tells a working ducker from one keyed to nothing, and switches the key's instrument back on", async () => {
    await rig.load(ducking());
    const before = await rig.mix();
    const got = await rig.call("duck_check", { play_from_bar: 1 });
    expect(got.value).toEqual({
      key: "Kick",
      seconds_each: 4,
      results: [
        { track: "Bass", gain_reduction_db: 4, verdict: "ducks on Kick: 4.0 dB louder when Kick stops" },
        {
          track: "Pads",
          gain_reduction_db: 0,
          verdict:
            "no measurable ducking on Kick: keyed to something else or nothing, or it plays between the hits (an offbeat bass the ducker has already let go of)",
        },
      ],
    });
    expect(rig.log.find((c) => c.type === "set_device_enabled")?.params).toEqual({ track_index: 0, device_index: 0, enabled: false });
    expect(await rig.mix()).toEqual(before);
  });

  it("with a group key mutes the tracks inside it, nested groups opened, and only those that were on", async () => {
    await rig.load(groupKey());
    const before = await rig.mix();
    const got = await rig.call("duck_check", { key: "drums", tracks: ["Bass"], play_from_bar: 1 });
    expect(got.value.results).toEqual([{ track: "Bass", gain_reduction_db: 3, verdict: "ducks on Drums: 3.0 dB louder when Drums stops" }]);
    const mutes = rig.log.filter((c) => c.type === "set_track_mute").map((c) => [c.params.track_index, c.params.mute]);
    expect(mutes).toEqual([
      [1, true],
      [3, true],
      [3, false],
      [1, false],
    ]);
    expect(await rig.mix()).toEqual(before);
  });

  it("says which groups have no instance named after them, and when there is nothing to test", async () => {
    await rig.load(ducking());
    rig.sim.silentInstances = new Set(["Pads"]);
    await rig.clock.advance(6000);
    const got = await rig.call("duck_check", { seconds: 2 , play_from_bar: 1 });
    expect(got.value).toMatchObject({ not_measured: ["Pads"], note: "No Orvelline named after these groups." });
    expect((await rig.call("duck_check", { key: "Tuba" })).error).toBe("No key track called Tuba.");
    expect((await rig.call("duck_check", { tracks: ["Vocal"], key: "Vocal" })).error).toBe(
      "No sidechained compressor is switched on (name the tracks to test with tracks).",
    );
  });
});

describe("try_move", () => {
  beforeEach(() => rig.load(muddy()));

  it("with keep false hears the move and puts it back", async () => {
    const before = await rig.mix();
    const got = await rig.call("try_move", { moves: [{ track_name: "pads", volume_db: -6 }, { track_index: 3, pan: 0.5 }], keep: false, play_from_bar: 1 });
    expect(got.value.kept).toBe(false);
    expect(got.value.change.bus.loudness_db).toBeLessThan(0);
    expect(got.value.change.bus.bands_db["low-mid"]).toBeLessThan(0);
    expect(got.value.before).toEqual({ issues: expect.any(Number), bus: { lufs_short: expect.any(Number), true_peak: expect.any(Number) } });
    expect(got.records).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it("keeps a move with its change record, whose Undo leaves the set as it was", async () => {
    const before = await rig.mix();
    const got = await rig.call("try_move", { moves: [{ track_name: "Pads", volume_db: -6 }], play_from_bar: 1 });
    expect(got.value.kept).toBe(true);
    expect(got.records.map((r) => [r.place, r.tool, r.changes.map((c) => `${c.label} ${c.from} → ${c.to}`)])).toEqual([["Pads", "try_move", ["Volume 0.0 dB → -6.0 dB"]]]);
    expect((await rig.mix()).tracks[2].volume).not.toBe(before.tracks[2].volume);
    await undoAll(got.records);
    expect(await rig.mix()).toEqual(before);
  });

  it("takes every move back when the second reading fails", async () => {
    const before = await rig.mix();
    const clean = await rig.call("try_move", { moves: [{ track_name: "Pads", volume_db: -6 }], keep: false, play_from_bar: 1 });
    await rig.load(muddy());
    const second = clean.commands.lastIndexOf("play_from") + 1;
    const got = await rig.call("try_move", { moves: [{ track_name: "Pads", volume_db: -6 }], play_from_bar: 1 }, { failAt: second });
    expect(got.error).toBe("Live refused play_from (a test's failure).");
    expect(got.records).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it.each([
    [[{ track_name: "Pads", volume_db: -3 }, { track_name: "Keys", send_index: 3, send_db: -10 }], "Live does not report Keys's send 3, so it could not be put back: that move was not made."],
    [[{ track_name: "Pads", volume_db: -3 }, { track_name: "Tuba", mute: true }], 'No track called "Tuba" in the set now; call get_mix'],
    [[{ track_name: "Pads", mute: true }, { return_name: "B Delay", volume_db: -3 }], "No return B Delay (returns: A Reverb)"],
    [[{ track_name: "Pads", pan: -0.5 }, { track_name: "Guitar", device_index: 0, parameter: "Tone", value: 1 }], "No parameter Tone on device 0 of Guitar"],
  ])("takes back what it made when a later move fails (%j)", async (moves, text) => {
    const before = await rig.mix();
    const got = await rig.call("try_move", { moves, play_from_bar: 1 });
    expect(got.error).toBe(text);
    expect(got.records).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it.each([
    [{ moves: [] }, "moves is a list of at least one move"],
    [{ moves: [{ volume_db: -3 }] }, "Move 1 names no place"],
    [{ moves: [{ track_name: "Pads" }] }, "No move given: each move names a track"],
    [{ moves: [{ track_name: "Pads", pan: 40 }] }, "Move 1: pan runs from -1 (left) to 1 (right)."],
    [{ moves: [{ track_name: "Pads", send_index: 0 }] }, "a send move gives send_index"],
    [{ moves: [{ track_name: "Pads", device_index: 0, chain_path: [0, 1], device_on: false }] }, "Move 1: chain_path cannot be reached."],
    [{ moves: [{ track_name: "Pads", device_index: 0 }] }, "with device_index give device_on"],
    [{ moves: [{ track_name: "Pads", mute: true }], keep: "no" }, "keep is true or false."],
  ])("refuses %j before anything is read or moved", async (input, text) => {
    const got = await rig.call("try_move", input);
    expect(got.error).toContain(text);
    expect(got.commands).toEqual([]);
  });
});

describe("mix_fix", () => {
  beforeEach(() => rig.load(muddy()));

  it("keeps the cut that clears the muddy pads, puts back one that does not help, and proposes the duck", async () => {
    const before = await rig.mix();
    const got = await rig.call("mix_fix", { play_from_bar: 1 });
    expect(got.value.kept.map((k: { plan: { clash: string; track: string } }) => [k.plan.clash, k.plan.track])).toEqual([["Keys and Pads 200 Hz-630 Hz", "Pads"]]);
    expect(got.value.kept[0]).toMatchObject({ plan: { cut: "bell 355 Hz -2 dB Q 0.7", why: "Keys leads there, so Pads gives way" }, eq: "device 1, band 2" });
    expect(got.value.reverted.map((r: { plan: { track: string }; reason: string }) => [r.plan.track, r.reason])).toEqual([["Guitar", "the clash did not shrink"]]);
    expect(got.value.proposals).toEqual([expect.objectContaining({ clash: "Bass and Kick 40 Hz-125 Hz", fix: "duck", next: expect.stringContaining("duck_check first") })]);

    const after = await rig.mix();
    // A fresh EQ Eight in front of the pads' instance; the user's two EQ Eights as they were.
    expect(names(after, "Pads")).toEqual(["EQ Eight", "EQ Eight", "Orvelline", "EQ Eight"]);
    expect(chain(after, "Pads")[0]).toEqual(chain(before, "Pads")[0]);
    expect(chain(after, "Pads")[3]).toEqual(chain(before, "Pads")[2]);
    expect(chain(after, "Pads")[1].parameters).toMatchObject({ "2 Filter On A": 1, "2 Filter Type A": 3, "2 Gain A": -2, "1 Filter On A": 0, "8 Filter On A": 0 });
    // The guitar's own switched-off band 2 is back whole.
    expect(chain(after, "Guitar")).toEqual(chain(before, "Guitar"));
    expect(chain(before, "Guitar")[0].parameters).toMatchObject(ownBand);

    expect(got.records.map((r) => [r.place, r.tool, r.loaded?.index])).toEqual([["Pads · EQ Eight", "mix_fix", 1]]);
    await undoAll(got.records);
    expect(await rig.mix()).toEqual(before);
  });

  it("puts back a cut that leaves the bus reading harsh", async () => {
    await rig.load(muddy(-30));
    const before = await rig.mix();
    const got = await rig.call("mix_fix", { play_from_bar: 1 });
    const pads = got.value.reverted.find((r: { plan: { track: string } }) => r.plan.track === "Pads");
    expect(pads).toMatchObject({ reason: "it made a new issue", issues_new: [expect.stringMatching(/^Master: Upper mids/)] });
    expect(got.value.kept).toEqual([]);
    expect(got.records).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it("with dry_run only plans", async () => {
    const before = await rig.mix();
    const got = await rig.call("mix_fix", { play_from_bar: 1, dry_run: true });
    expect(got.value.proposals.filter((p: { fix: string }) => p.fix === "mirror_eq").map((p: { plan: { cut: string } }) => p.plan.cut)).toEqual([
      "bell 2828 Hz -2 dB Q 0.7",
      "bell 355 Hz -2 dB Q 0.7",
    ]);
    expect(got.commands.filter((c) => c === "load_device" || c === "set_device_parameter")).toEqual([]);
    expect(got.records).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });

  it("never cuts a hero, and with two heroes in a clash cuts neither", async () => {
    const one = await rig.call("mix_fix", { play_from_bar: 1, heroes: ["pads"] });
    const plans = one.value.kept.concat(one.value.reverted).map((k: { plan: { track: string; why: string } }) => k.plan);
    expect(plans.find((p: { why: string }) => p.why.startsWith("Pads leads"))).toMatchObject({ track: "Keys", why: "Pads leads there, so Keys gives way" });
    expect(plans.map((p: { track: string }) => p.track)).not.toContain("Pads");
    await rig.load(muddy());
    const before = await rig.mix();
    const two = await rig.call("mix_fix", { play_from_bar: 1, heroes: ["Pads", "Keys", "Strings", "Guitar"] });
    expect(two.value.proposals.filter((p: { note?: string }) => p.note !== undefined).map((p: { clash: string; note: string }) => p.clash)).toEqual(
      expect.arrayContaining(["Keys and Pads 200 Hz-630 Hz", "Guitar and Strings 1.6 kHz-5 kHz"]),
    );
    expect(two.value.proposals.find((p: { clash: string }) => p.clash === "Keys and Pads 200 Hz-630 Hz").note).toBe(
      "Keys and Pads are both heroes, and a hero is never cut: say which one gives way there (or pan them apart).",
    );
    expect(two.commands).not.toContain("set_device_parameter");
    expect(await rig.mix()).toEqual(before);
  });

  it("turns a clash of two short parts into a timing proposal, and skips a name two tracks share", async () => {
    const s = muddy();
    const hit = shape([[5000, -50], [8000, -26], [10000, -26], [14000, -50]]);
    s.sounds.Snare = { level: hit, transient: 15 };
    s.sounds.Clap = { level: (hz) => hit(hz) - 1, transient: 13 };
    s.set.tracks.push({ name: "Snare", devices: ["Orvelline"] }, { name: "Clap", devices: ["Orvelline"] }, { name: "Guitar", devices: [] });
    await rig.load(s);
    const got = await rig.call("mix_fix", { play_from_bar: 1, dry_run: true });
    expect(got.value.proposals).toContainEqual(expect.objectContaining({ clash: expect.stringMatching(/^Clap and Snare /), fix: "timing" }));
    expect(got.value.skipped).toContain("Guitar: two tracks have this name, so this Orvelline cannot be matched to one of them");
  });

  it("plans its bell at the clash's geometric centre, with the Q of its edges", () => {
    expect(cutPlan(178, 354)).toEqual({ lo: 178, hi: 354, centre: 251, q: 1.4 });
    expect(cutPlan(undefined, undefined)).toEqual({ lo: 200, hi: 400, centre: 283, q: 1.4 });
    expect(cutPlan(1000, 1100)).toMatchObject({ hi: 1260, q: 4 });
    expect(cutPlan(100, 10000)).toMatchObject({ centre: 1000, q: 0.7 });
    const c = { from: "200 Hz", to: "315 Hz", lo_hz: 178, hi_hz: 354, position: "centre", who: ["Keys", "Pads"], severity: 3, advice: "" };
    expect(sameCollision(c, { ...c, lo_hz: 300, hi_hz: 600 })).toBe(true);
    expect(sameCollision(c, { ...c, lo_hz: 400, hi_hz: 600 })).toBe(false);
    expect(sameCollision(c, { ...c, who: ["Pads", "Keys"] })).toBe(false);
  });
});

describe("mix_target", () => {
  beforeEach(async () => {
    await rig.load(muddy());
    // A reference with 6 dB less low mids than the mix.
    await rig.play();
    const bus = rig.sim.instances(rig.clock.now()).get("Master");
    const at = new Map<number, number>(bus.thirds.map((t: { hz: number; db: number }) => [t.hz, t.db]));
    rig.putSnapshot("Lean Ref", (hz) => (at.get(hz) ?? -140) - (hz >= 160 && hz <= 500 ? 6 : 0));
    await rig.live.request("stop_playback");
    rig.sim.dirty = true;
  });

  it("plans a step toward the reference and, with apply, makes it on an EQ Eight in front of the carrier's instance", async () => {
    const before = await rig.mix();
    const plan = await rig.call("mix_target", { reference: "lean", play_from_bar: 1 });
    expect(plan.value.moves.find((m: { region: string }) => m.region === "low mids")).toMatchObject({ track: "Keys", band: 3, hz: 290, step_db: -2.5 });
    expect(plan.value.next).toBe("Say apply to make these moves, then listen and run mix_target again for the next step.");
    expect(await rig.mix()).toEqual(before);

    const s = muddy();
    s.set.tracks[3].devices = ["Orvelline", { name: "EQ Eight", parameters: ownBand }];
    await rig.live.setSet(s.set);
    rig.sim.dirty = true;
    const user = await rig.mix();
    const applied = await rig.call("mix_target", { reference: ["Lean Ref"], apply: true, play_from_bar: 1 });
    expect(applied.value.applied).toContainEqual(expect.stringMatching(/^Keys: low mids bell 2\d\d Hz -2\.5 dB \(was 0\.0 dB\)$/));
    const after = await rig.mix();
    expect(names(after, "Keys")).toEqual(["EQ Eight", "Orvelline", "EQ Eight"]);
    expect(chain(after, "Keys")[2]).toEqual(chain(user, "Keys")[1]);
    expect(applied.records.find((r) => r.place === "Keys · EQ Eight")).toMatchObject({ tool: "mix_target", loaded: { index: 0 } });
    await undoAll(applied.records);
    expect(await rig.mix()).toEqual(user);
  });
});

describe("target moves", () => {
  it("add up on one band of one EQ Eight in front of the instance, within -6..+3 dB, leaving the user's EQ after it alone", async () => {
    const s = muddy();
    s.set.tracks[3].devices = ["Orvelline", { name: "EQ Eight", parameters: ownBand }];
    await rig.load(s);
    const before = await rig.mix();
    const ctx: Listening = { files: rig.files, call: rig.command, command: rig.command, clock: realClock, signal: new AbortController().signal, leftOver: [] };
    const move = { region: "low mids", track: "keys", band: 3, type: "bell", hz: 290, q: 1, step_db: -4, why: "" };
    expect(await applyTargetMoves(ctx, [move])).toEqual([expect.stringMatching(/^Keys: low mids bell 2\d\d Hz -4\.0 dB \(was 0\.0 dB\)$/)]);
    expect(await applyTargetMoves(ctx, [move, { ...move, track: "Tuba" }])).toEqual([
      expect.stringMatching(/^Keys: low mids bell 2\d\d Hz -6\.0 dB \(was -4\.0 dB\)$/),
      "low mids: no track called Tuba (name the Orvelline instance after its track)",
    ]);
    const after = await rig.mix();
    expect(names(after, "Keys")).toEqual(["EQ Eight", "Orvelline", "EQ Eight"]);
    expect(chain(after, "Keys")[2]).toEqual(chain(before, "Keys")[1]);
    expect(chain(after, "Keys")[0].parameters).toMatchObject({ "3 Filter On A": 1, "3 Filter Type A": 3, "3 Gain A": -6 });
  });
});
