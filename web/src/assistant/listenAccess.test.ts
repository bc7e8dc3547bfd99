// The listening tools' access layer on its own: the files store over the
// files native's replies, what a folder read keeps and leaves out, snapshots
// made third octaves, faders, the bus and snapshot look-ups, request ids and
// the clock's stop.
import { describe, expect, it } from "vitest";
import {
  filesStoreOver,
  filesUnreachable,
  findBus,
  freshReadings,
  pickSnapshot,
  randomUuid,
  readFolder,
  readingOf,
  realClock,
  snapshotOf,
  snapshotSource,
  withFaders,
  type FilesStore,
  type Listening,
  type Reading,
} from "./listenAccess";
import type { LiveCommand } from "./liveCommand";
import { isAbort } from "./types";

const floats = (values: number[]): string => Buffer.from(new Float32Array(values).buffer).toString("base64");

// A files store over a map of folder → file → text.
function memoryFiles(content: Record<string, Record<string, string>>): FilesStore {
  return {
    list: async (folder) => Object.keys(content[folder] ?? {}),
    read: async (folder, file) => content[folder]?.[file] ?? null,
    write: async (folder, file, text) => void ((content[folder] ??= {})[file] = text),
    remove: async (folder, file) => void delete content[folder]?.[file],
  };
}

const now = 1_767_268_800_000;
const ctxOf = (files: FilesStore, command: LiveCommand = async () => ({})): Listening => ({
  files,
  call: command,
  command,
  clock: { now: () => now, sleep: async () => {} },
  signal: new AbortController().signal,
  leftOver: [],
});

const reading = (instance: string, extra: Record<string, unknown> = {}) => JSON.stringify({ instance, updated: now - 1000, ...extra });

describe("the files store", () => {
  it("answers as the native's replies say, and as empty without the plug-in", async () => {
    const replies: unknown[] = [];
    const store = filesStoreOver(async () => replies.shift() as never);
    replies.push({ ok: true, reply: { ok: true, files: ["a.json", 7, "b.json"] } });
    expect(await store.list("live")).toEqual(["a.json", "b.json"]);
    replies.push({ ok: true, reply: { ok: true, text: "" } });
    expect(await store.read("live", "gone.json")).toBeNull();
    replies.push({ ok: true, reply: { ok: false, error: "Not a Orvelline file name" } });
    await expect(store.read("live", "x.json")).rejects.toThrow("Not a Orvelline file name");
    for (const bad of [{ ok: true, reply: { ok: false } }, { ok: true, reply: "yes" }, { ok: false, error: "The page could not reach the plug-in's native functions." }]) {
      replies.push(bad);
      await expect(store.list("live")).rejects.toThrow(filesUnreachable);
    }
    const none = filesStoreOver(async () => null);
    expect(await none.list("snapshots")).toEqual([]);
    expect(await none.read("snapshots", "a.json")).toBeNull();
    await expect(none.write("requests", "a.json", "{}")).resolves.toBeUndefined();
  });
});

describe("folders from outside", () => {
  it("leaves out what does not parse, has the wrong shape, is an answer or is not fresh", async () => {
    const live: Record<string, string> = {
      "ok.json": reading("Pads", { thirds: [], meters: { lufs: { momentary: -20 } } }),
      "not-json.json": "{ half",
      "array.json": "[1, 2]",
      "nameless.json": JSON.stringify({ updated: now }),
      "name-number.json": JSON.stringify({ instance: 3, updated: now }),
      "when-text.json": JSON.stringify({ instance: "A", updated: "now" }),
      "thirds-object.json": reading("B", { thirds: { hz: 20 } }),
      "meters-array.json": reading("C", { meters: [] }),
      "bands-text.json": reading("D", { bands: "sub" }),
      "key-list.json": reading("E", { key: [1] }),
      "x.done.json": reading("Done"),
      "old.json": JSON.stringify({ instance: "Old", updated: now - 6000 }),
      "ahead.json": JSON.stringify({ instance: "Ahead", updated: now + 6000 }),
      "notes.txt": reading("Text"),
    };
    const ctx = ctxOf(memoryFiles({ live }));
    expect((await freshReadings(ctx)).map((r) => r.instance)).toEqual(["Pads"]);
    expect((await readFolder(ctx.files, "live")).map((f) => f.file)).not.toContain("x.done.json");
  });

  it("keeps a snapshot only with a name and a spectrum it can decode; bad side spectra lose only themselves", () => {
    const good = { name: "Ref", spectrum: floats([-60, -60, -60, -60]), spaceL: floats([-63, -63, -63, -63]), spaceR: "%%%%" };
    expect(snapshotOf("r.json", good)?.spaceL?.length).toBe(4);
    expect(snapshotOf("r.json", good)?.spaceR).toBeNull();
    expect(snapshotOf("r.json", { name: "Ref", spectrum: floats([-1, -2, -3]) })).toMatchObject({ sampleRate: 48000, block: 8192, lufsI: -100, lufsS: -100 });
    const bad: [string, Record<string, unknown>][] = [
      ["no name", { ...good, name: "" }],
      ["bad Base64", { ...good, spectrum: "AAA*AAAA" }],
      ["a cut group", { ...good, spectrum: "AAAAAAAAA" }],
      ["two values", { ...good, spectrum: floats([-1, -2]) }],
      ["block 0", { ...good, block: 0 }],
      ["rate 0", { ...good, sampleRate: 0 }],
      ["a number as text", { ...good, lufsI: "-14" }],
      ["a source that is no text", { ...good, source: { by: "me" } }],
    ];
    for (const [why, v] of bad) expect(snapshotOf("r.json", v), why).toBeNull();
  });
});

describe("a snapshot as third octaves", () => {
  const bins = (n: number, f: (i: number) => number) => Array.from({ length: n }, (_, i) => f(i));

  it.each([
    [48000, 8192, [20]],
    [96000, 8192, [20, 40]],
  ])("at %s Hz and %s points leaves out the thirds no bin falls in (%j)", (rate, block, missing) => {
    const s = snapshotOf("s.json", { name: "S", sampleRate: rate, block, spectrum: floats(bins(block / 2 + 1, () => -60)) })!;
    const hz = snapshotSource(s).thirds.map((t) => t.hz);
    for (const m of missing) expect(hz).not.toContain(m);
    expect(hz).toHaveLength(31 - missing.length);
    expect(snapshotSource(s).thirds.every((t) => t.db >= -60.0001 && t.l === -140 && t.r === -140)).toBe(true);
  });

  it("sums each bin once, counts bins that are not numbers as nothing, and reads level figures in dB", () => {
    // One bin a third: 1 kHz at 1000 Hz bins (bins 1, 2, 3...).
    const values = bins(32, () => -140);
    values[1] = -20;
    values[2] = NaN;
    const s = snapshotOf("s.json", { name: "S", sampleRate: 32000, block: 32, spectrum: floats(values), peak: 0.5, rms: 0.125, truePeak: 1, lufsS: -9, lufsI: -10, correlation: 0.4 })!;
    const src = snapshotSource(s);
    expect(src.thirds.find((t) => t.hz === 1000)?.db).toBeCloseTo(-20, 5);
    expect(src.thirds.find((t) => t.hz === 2000)?.db).toBe(-140);
    expect(src.crestDb).toBeCloseTo(20 * Math.log10(4), 9);
    expect(src).toMatchObject({ truePeakDb: 0, correlation: expect.closeTo(0.4, 6), lufs: { short: -9, integrated: -10 } });
  });
});

describe("faders", () => {
  const tracks = {
    tracks: [
      { index: 0, name: "Pads", volume_db: "-3.0 dB", muted: false },
      { index: 1, name: "Keys", volume_db: "-inf dB", muted: false },
      { index: 2, name: "Bass", volume_db: "0.0 dB", muted: true },
      { index: 3, name: "Music", volume_db: "0.0 dB", muted: true, is_group: true },
      { index: 4, name: "Strings", volume_db: "1.5 dB", muted: false, group: "Music" },
      { index: 5, name: "Vox", volume_db: "n/a", muted: false },
    ],
    returns: [{ index: 0, name: "Verb", volume_db: "-6.0 dB", muted: false }],
    master: { name: "Main", volume_db: "0.0 dB" },
  };
  const readings = ["pads", "Keys", "Bass", "Strings", "Vox", "Verb", "Lost", "Master"].map((i) => readingOf({ instance: i, updated: now })!);

  it("gives each part its fader, and -140 to a part the bus does not hear", async () => {
    const sources = await withFaders(ctxOf(memoryFiles({}), async () => tracks), readings);
    expect(Object.fromEntries(sources.map((s) => [s.name, s.faderDb]))).toEqual({
      pads: -3,
      Keys: -140,
      Bass: -140,
      Strings: -140,
      Vox: undefined,
      Verb: -6,
      Lost: undefined,
      Master: undefined,
    });
  });

  it("goes without faders when Live does not answer, but a stop still ends it", async () => {
    const failing = await withFaders(ctxOf(memoryFiles({}), async () => Promise.reject(new Error("Orvelline is not connected to Live (Settings → Live)."))), readings);
    expect(failing.every((s) => s.faderDb === undefined)).toBe(true);
    const stop = new AbortController();
    stop.abort();
    const ctx = { ...ctxOf(memoryFiles({})), signal: stop.signal, call: async () => Promise.reject(new Error("stopped")) };
    await expect(withFaders(ctx, readings)).rejects.toThrow();
  });
});

describe("finding the bus and snapshots", () => {
  const rs = ["Pads", "Main Bus", "Master"].map((i) => readingOf({ instance: i, updated: now })) as Reading[];

  it.each([
    [undefined, "Main Bus"],
    ["master", "Master"],
    ["PADS", "Pads"],
  ])("bus %s is %s", (bus, want) => expect(findBus(rs, bus).instance).toBe(want));

  it("says which instances there are when none is the bus", () => {
    expect(() => findBus(rs, "Mix")).toThrow("No Orvelline on the mix bus called Mix (instances: Pads, Main Bus, Master). Put one on the master, or name it with bus.");
    expect(() => findBus(rs.slice(0, 1))).toThrow("No Orvelline on the mix bus (instances: Pads).");
  });

  it("finds a snapshot by its whole name first, else by a part of it", () => {
    const all = ["Club Ref", "club", "Radio Ref"].map((name) => snapshotOf("x.json", { name, spectrum: floats([-1, -1, -1]) })!);
    expect(pickSnapshot(all, "CLUB").name).toBe("club");
    expect(pickSnapshot(all, "radio").name).toBe("Radio Ref");
    expect(() => pickSnapshot(all, "Tape")).toThrow("No Orvelline snapshot called Tape (have: Club Ref, club, Radio Ref)");
    expect(() => pickSnapshot([], "Tape")).toThrow("(have: none)");
  });
});

describe("request ids and waits", () => {
  it("makes random version 4 UUIDs without crypto.randomUUID", () => {
    const saved = crypto.randomUUID;
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      const ids = new Set(Array.from({ length: 200 }, randomUuid));
      expect(ids.size).toBe(200);
      for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: saved, configurable: true });
    }
  });

  it("ends a wait when the turn is stopped", async () => {
    const stop = new AbortController();
    const wait = realClock.sleep(60000, stop.signal);
    stop.abort();
    await expect(wait).rejects.toSatisfy(isAbort);
  });
});
