// The eight listening tools that only read, on the rig (listenRig.ts): the
// real Remote Script on the fake Live, the shared folders in a temporary
// folder, instances publishing readings the mix simulator derives from the
// fake's state, and a fake clock. Every tool leaves the set as it found it
// and stops what it started.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { notPublishing } from "./listenAccess";
import { listeningTools } from "./listeningTools";
import { Rig } from "./listenRig";
import { muddy, phase, shape, song } from "./listenScenarios";
import { mixAssistant } from "./mixAssistant";
import { isAbort } from "./types";

let rig: Rig;
beforeAll(async () => {
  rig = await Rig.start();
}, 30000);
afterAll(() => rig?.stop());

const order = [
  "orvelline_live",
  "mix_contribution",
  "find_space",
  "duck_check",
  "mix_check",
  "song_pass",
  "try_move",
  "mix_fix",
  "mix_review",
  "mix_target",
  "orvelline_key",
  "orvelline_snapshots",
  "orvelline_capture",
];

describe("the tools", () => {
  it("are the thirteen in order, after the six editing tools in the assistant", () => {
    expect(listeningTools(rig.files, rig.command).map((t) => t.name)).toEqual(order);
    expect(mixAssistant.tools().map((t) => t.name)).toEqual(["get_mix", "mixer", "eq", "device", "load_effect", "transport", ...order]);
    expect(listeningTools(rig.files, rig.command).find((t) => t.name === "orvelline_capture")?.input_schema.required).toEqual(["name"]);
  });

  const bad: [string, Record<string, unknown>, string][] = [
    ["orvelline_live", { instance: 3 }, "instance is an instance name"],
    ["find_space", { range: "bars 1-8" }, 'range takes only "loop"'],
    ["find_space", { part: ["Pads"] }, "part is an Orvelline instance name"],
    ["mix_check", { heroes: "Pads" }, "heroes is a list"],
    ["mix_check", { play_from_bar: 0 }, "play_from_bar is a bar number"],
    ["mix_check", { listen_seconds: -2 }, "listen_seconds is a number of seconds"],
    ["mix_check", { bus: 1 }, "bus is the mix-bus instance's name"],
    ["song_pass", { sections: "verse" }, "sections is a list of {name, from_bar, to_bar}"],
    ["song_pass", { sections: [{ name: "A", from_bar: 1 }] }, "Each section is {name, from_bar, to_bar}"],
    ["song_pass", { max_minutes: "8" }, "max_minutes is a number"],
    ["mix_review", { references: [1] }, "references is a list of snapshot names"],
    ["orvelline_key", { instance: true }, "instance is an instance name"],
    ["orvelline_snapshots", { name: 5 }, "name is a snapshot's name"],
    ["orvelline_capture", {}, "Name the snapshot"],
    ["orvelline_capture", { name: "  " }, "Name the snapshot"],
    ["orvelline_capture", { name: "???" }, "leaves nothing to save a snapshot under"],
    ["orvelline_capture", { name: "A", seconds: "ten" }, "seconds is a number of seconds"],
    ["orvelline_capture", { name: "A", play: "yes" }, "play is true or false"],
  ];
  it.each(bad)("%s refuses %j before it asks Live anything", async (name, input, text) => {
    await rig.load(muddy());
    const before = await rig.mix();
    const got = await rig.call(name, input);
    expect(got.error).toContain(text);
    expect(got.commands).toEqual([]);
    expect(rig.files.names("requests")).toEqual([]);
    expect(await rig.mix()).toEqual(before);
  });
});

describe("reading what plays", () => {
  beforeEach(() => rig.load(muddy()));

  it("orvelline_live lists the fresh readings, leaving out stale and broken files", async () => {
    await rig.play();
    rig.files.put("live", "999-1.json", JSON.stringify({ instance: "Gone", updated: rig.clock.now() - 6000, thirds: [] }));
    rig.files.put("live", "999-2.json", "{ not json");
    rig.files.put("live", "999-3.json", JSON.stringify({ instance: "Odd", updated: rig.clock.now(), meters: [1, 2] }));
    rig.files.put("live", "999-4.done.json", JSON.stringify({ instance: "Answer", updated: rig.clock.now() }));
    const all = await rig.call("orvelline_live", {});
    expect(all.value.map((r: { instance: string }) => r.instance).sort()).toEqual(["Bass", "Guitar", "Keys", "Kick", "Master", "Pads", "Strings"]);
    expect(all.value[0]).toEqual({
      instance: expect.any(String),
      version: "0.17.0",
      playing: true,
      bar: expect.any(Number),
      meters: expect.objectContaining({ lufs: expect.any(Object) }),
      bands: expect.any(Array),
      trouble: expect.any(Array),
    });
    const pads = await rig.call("orvelline_live", { instance: "PAD", detail: true });
    expect(pads.value.map((r: { instance: string }) => r.instance)).toEqual(["Pads"]);
    expect(pads.value[0].thirds).toHaveLength(31);
    expect((await rig.call("orvelline_live", { instance: "Tuba" })).error).toBe(notPublishing);
  });

  it("counts a reading more than 5 s old as nobody publishing", async () => {
    rig.sim.silentInstances = new Set(["Bass", "Guitar", "Keys", "Kick", "Master", "Pads", "Strings"]);
    await rig.clock.advance(5000);
    expect((await rig.call("orvelline_live", {})).error).toBe(notPublishing);
    expect((await rig.call("mix_check", {})).error).toBe(notPublishing);
  });

  it.each([
    [[4, 4], 5, 16],
    [[3, 4], 5, 12],
    [[6, 8], 5, 12],
    [[7, 8], 3, 7],
  ])("mix_check in %j plays from bar %s at beat %s and stops after", async (signature, bar, beats) => {
    const s = muddy();
    s.set.signature = signature;
    await rig.load(s);
    const before = await rig.mix();
    const got = await rig.call("mix_check", { play_from_bar: bar });
    expect(got.value).toMatchObject({ section: `from bar ${bar}`, instances: expect.arrayContaining(["Pads", "Master"]) });
    expect(rig.log.find((c) => c.type === "play_from")?.params).toEqual({ beats });
    expect(got.commands.slice(got.commands.indexOf("play_from"))).toContain("stop_playback");
    expect((await rig.live.dump()).current_song_time).toBe(beats);
    expect(await rig.mix()).toEqual(before);
  });

  it("mix_check judges the loop brace and switches looping back off after", async () => {
    await rig.live.request("set_loop", { start: 8, length: 8, on: false });
    const before = await rig.mix();
    const got = await rig.call("mix_check", { range: "loop" });
    expect(got.value.section).toBe("bars 3-5");
    expect(got.value.collisions.map((c: { who: string[] }) => c.who.join("+"))).toContain("Keys+Pads");
    expect(await rig.mix()).toEqual(before);
  });

  it("mix_check with range loop and no loop brace fails before anything plays", async () => {
    await rig.live.request("set_loop", { length: 0 });
    const got = await rig.call("mix_check", { range: "loop" });
    expect(got.error).toBe("No loop brace set: select the range in Live and press Ctrl+L (Cmd+L).");
    expect(got.commands).not.toContain("play_from");
  });

  it("waits up to 24 × 500 ms for sound before it judges the silence", async () => {
    const t0 = rig.clock.now();
    const got = await rig.call("mix_check", {});
    expect(rig.clock.now() - t0).toBeGreaterThanOrEqual(12000);
    expect(got.value.note).toBe("Everything reads silent: start playback over the section to check, then call again.");
  });

  it("find_space places a part, and needs parts besides the bus", async () => {
    await rig.play();
    const got = await rig.call("find_space", { part: "pad" });
    expect(got.value.parts).toEqual(expect.arrayContaining(["Kick", "Pads", "Keys"]));
    expect(got.value.fit.part).toBe("Pads");
    expect(got.value.fit.suggestion.length).toBeGreaterThan(0);
    expect((await rig.call("find_space", { part: "Tuba" })).error).toMatch(/^No Orvelline instance called Tuba \(have: Kick, /);
    rig.sim.silentInstances = new Set(["Bass", "Guitar", "Keys", "Kick", "Pads", "Strings"]);
    await rig.clock.advance(6000);
    expect((await rig.call("find_space", {})).error).toBe(
      "find_space needs Orvelline on the parts, not just the bus (instances: Master). Load Orvelline on the groups and name each after its track.",
    );
  });

  it("orvelline_key gives each instance's key, and a note for one that publishes none", async () => {
    await rig.play();
    const got = await rig.call("orvelline_key", { instance: "Keys" });
    expect(got.value).toEqual([
      { instance: "Keys", key: "A minor", runner_up: "C major", fit: 0.81, margin: 0.12, heard_seconds: expect.any(Number), strongest: ["A 30%", "B 15%", "E 12%", "C 10%", "G 9%"], note: "Less than 8 s heard: let it play longer for a steadier reading." },
    ]);
    rig.files.put("live", "777-1.json", JSON.stringify({ instance: "Old Keys", version: "0.11.0", updated: rig.clock.now() }));
    expect((await rig.call("orvelline_key", { instance: "old" })).value).toEqual([
      { instance: "Old Keys", version: "0.11.0", note: "This Orvelline publishes no key reading; update to 0.12.0." },
    ]);
  });
});

describe("song_pass", () => {
  beforeEach(() => rig.load(song()));

  it("without sections ends with the Remote Script's unknown command before anything plays", async () => {
    const got = await rig.call("song_pass", {});
    expect(got.error).toBe("Unknown command: get_locators");
    expect(got.commands).not.toContain("play_from");
  });

  it("plays bars 5-16 of an intro given as 1-16 from bar 5, reading the bus every second, and puts the loop back on", async () => {
    await rig.live.request("set_loop", { on: true });
    const before = await rig.mix();
    const got = await rig.call("song_pass", { sections: [{ name: "Intro", from_bar: 1, to_bar: 8 }, { name: "Drop", from_bar: 9, to_bar: 16 }], from_bar: 5 });
    expect(got.value).toMatchObject({ bus: "Master", bars: "5-16" });
    expect(got.value.readings).toBeGreaterThanOrEqual(20);
    expect(got.value.sections.map((s: { name: string; bars: string }) => [s.name, s.bars])).toEqual([
      ["Intro", "5-8"],
      ["Drop", "9-16"],
    ]);
    expect(rig.log.find((c) => c.type === "play_from")?.params).toEqual({ beats: 16 });
    expect(rig.log.filter((c) => c.type === "set_loop").map((c) => c.params)).toEqual([{ on: false }, { on: true }]);
    expect(await rig.mix()).toEqual(before);
  });

  it("refuses a pass over max_minutes before it plays", async () => {
    const got = await rig.call("song_pass", { sections: [{ name: "All", from_bar: 1, to_bar: 400 }] });
    expect(got.error).toBe("Bars 1-400 take 13 min at 120 BPM, over max_minutes (8): pass a shorter range or raise max_minutes.");
    expect(got.commands).not.toContain("play_from");
  });

  it("stops Live and puts the loop back when the turn is stopped, then fails with the stop", async () => {
    await rig.live.request("set_loop", { on: true });
    const before = await rig.mix();
    const stop = new AbortController();
    const t0 = rig.clock.now();
    rig.clock.onTick(async (now) => {
      if (now - t0 > 6000) stop.abort();
    });
    const got = await rig.run("song_pass", { sections: [{ name: "All", from_bar: 1, to_bar: 64 }] }, stop.signal);
    expect(got.error).toSatisfy(isAbort);
    expect(rig.clock.now() - t0).toBeLessThan(8000);
    expect(await rig.mix()).toEqual(before);
  });
});

describe("snapshots", () => {
  beforeEach(() => rig.load(muddy()));

  it("orvelline_capture takes seconds of what plays and keeps the snapshot", async () => {
    await rig.play();
    const got = await rig.call("orvelline_capture", { name: "Take 1", seconds: 3, target: "master" });
    expect(got.value).toMatchObject({ snapshot: "Take 1", source: "Tallisk: 3 s of what was playing", reading: { name: "Take 1", silent: false } });
    expect(rig.files.names("snapshots")).toEqual(["Take 1.json"]);
    expect(rig.files.names("requests")).toEqual([]);
  });

  it("orvelline_capture of bars with play starts Live at the first bar and stops after", async () => {
    const before = await rig.mix();
    const got = await rig.call("orvelline_capture", { name: "Bars", from_bar: 3, to_bar: 4, play: true });
    expect(got.value.source).toBe("Tallisk: Live bars 3 to 4");
    expect(rig.log.find((c) => c.type === "play_from")?.params).toEqual({ beats: 8 });
    expect(await rig.mix()).toEqual(before);
  });

  it("orvelline_capture of bars without play waits the bars' length and 30 s for Live to play them", async () => {
    const t0 = rig.clock.now();
    const got = await rig.call("orvelline_capture", { name: "Bars", from_bar: 1, to_bar: 2 });
    expect(got.error).toBe("Orvelline took the request but did not finish in time (was Live playing through the range?).");
    expect(rig.clock.now() - t0).toBeGreaterThanOrEqual(34000);
    expect(rig.clock.now() - t0).toBeLessThan(36000);
  });

  it("orvelline_capture says when no instance took the request, and takes it back", async () => {
    rig.sim.serving = false;
    const got = await rig.call("orvelline_capture", { name: "Nobody", seconds: 2, target: "Tuba" });
    expect(got.error).toBe("No Orvelline instance called Tuba took the request.");
    expect(rig.files.names("requests")).toEqual([]);
  });

  it("orvelline_capture refuses a name a snapshot has, in any case or spelling that saves to its file", async () => {
    rig.putSnapshot("Club Mix", () => -40);
    const file = JSON.stringify(rig.files.json("snapshots", "Club Mix.json"));
    for (const name of ["club mix", "Club Mix?", " Club Mix "]) {
      const got = await rig.call("orvelline_capture", { name, seconds: 2 });
      expect(got.error).toBe("Orvelline already has a snapshot called Club Mix: capture under another name (or delete that one first), so it is not replaced.");
    }
    expect(JSON.stringify(rig.files.json("snapshots", "Club Mix.json"))).toBe(file);
    expect(rig.files.names("requests")).toEqual([]);
  });

  it.each([
    [{ id: "x", ok: false, snapshot: "", error: "Live stopped before anything was captured." }, "Orvelline could not capture: Live stopped before anything was captured."],
    [{ ok: true }, "Orvelline could not capture: unknown"],
    [{ ok: true, snapshot: "Missing" }, "Orvelline saved the snapshot Missing, but it cannot be read."],
  ])("orvelline_capture reads the answer %j as %s", async (done, text) => {
    rig.sim.serving = false;
    rig.clock.onTick(async () => {
      for (const f of rig.files.names("requests")) if (!f.endsWith(".done.json")) rig.files.put("requests", f.replace(/\.json$/, ".done.json"), JSON.stringify(done));
    });
    const got = await rig.call("orvelline_capture", { name: "Answered", seconds: 2 });
    expect(got.error).toBe(text);
    expect(rig.files.names("requests").filter((f) => f.endsWith(".done.json"))).toEqual([]);
  });

  it("orvelline_snapshots lists every snapshot, reads one, and holds a live instance against it", async () => {
    rig.putSnapshot("Club Ref", shape([[40, -30], [100, -26], [1000, -30], [10000, -40]]));
    rig.putSnapshot("Tallisk 12:00", () => -50, { source: "Tallisk: 10 s of what was playing" });
    rig.files.put("snapshots", "broken.json", JSON.stringify({ name: "Broken", spectrum: "!!!!" }));
    const list = await rig.call("orvelline_snapshots", {});
    expect(list.value.map((s: { name: string }) => s.name).sort()).toEqual(["Club Ref", "Tallisk 12:00"]);
    expect(list.value.find((s: { name: string }) => s.name === "Club Ref")).toEqual({
      name: "Club Ref",
      created: "2026-01-01T11:00:00.000Z",
      source: "10 s of what was playing",
      lufsI: -12,
      lufsS: -11,
      correlation: 0.5,
    });
    const one = await rig.call("orvelline_snapshots", { name: "club" });
    expect(one.value).toMatchObject({ name: "Club Ref", source: "10 s of what was playing", lufs: { short: -11 }, reading: { name: "Club Ref" } });
    await rig.play();
    const held = await rig.call("orvelline_snapshots", { name: "Club Ref", compare_to: "master" });
    expect(held.value).toMatchObject({ mine: "Master", reference: "Club Ref", offsetDb: expect.any(Number) });
    expect(held.value.differences.length).toBeGreaterThan(20);
  });

  it("mix_review holds the bus against the references that are not Tallisk's", async () => {
    await rig.play();
    expect((await rig.call("mix_review", {})).error).toBe(
      "Orvelline has no reference snapshots yet: play a mix you like into Orvelline and capture it from its Compare menu.",
    );
    rig.putSnapshot("Tallisk 12:00", () => -50, { source: "Tallisk: 10 s of what was playing" });
    rig.putSnapshot("Club Ref", shape([[40, -30], [100, -26], [1000, -30], [10000, -40]]));
    rig.putSnapshot("Radio Ref", shape([[40, -34], [100, -28], [1000, -28], [10000, -36]]));
    const got = await rig.call("mix_review", {});
    expect(got.value.mix).toBe("Master");
    expect(got.value.references.map((r: { name: string }) => r.name).sort()).toEqual(["Club Ref", "Radio Ref"]);
    expect(got.value.summary).toMatch(/^Closest to (Club|Radio) Ref/);
    expect(got.value.also.length).toBeLessThanOrEqual(6);
    const named = await rig.call("mix_review", { references: ["tallisk"] });
    expect(named.value.references.map((r: { name: string }) => r.name)).toEqual(["Tallisk 12:00"]);
  });
});

describe("mix_check on the rig's judgements", () => {
  it("hears the kick and the sub cancel, with the faders as Live has them", async () => {
    await rig.load(phase());
    await rig.play();
    const got = await rig.call("mix_check", {});
    expect(got.value.cancelling?.[0]).toMatchObject({ group: "Master" });
    expect(got.value.issues.some((i: string) => i.startsWith("Master has") && i.includes("they cancel there"))).toBe(true);
  });
});
