// The assistant's listening tools: the thirteen that hear the mix through the
// instances of the product in the set. The eight here only read (and play a
// range to read it): orvelline_live, find_space, mix_check, song_pass,
// mix_review, orvelline_key, orvelline_snapshots and orvelline_capture. The
// five that change Live while they measure are in measuringTools.ts.
//
// listeningTools(files, command, {clock, hold}) → the thirteen ToolDefs in the
//   assistant's order: orvelline_live, mix_contribution, find_space,
//   duck_check, mix_check, song_pass, try_move, mix_fix, mix_review,
//   mix_target, orvelline_key, orvelline_snapshots, orvelline_capture. The
//   assistant gives them its files store and the recording Live command,
//   with holdChanges, so that kept moves get change cards; a test gives them
//   a clock of its own.
// Each call reads the folders and Live afresh; every wait and poll ends on
// the turn's stop, after the tool has stopped what it started.
import type { Holding } from "./changes";
import type { LiveCommand } from "./liveCommand";
import { number } from "./liveSet";
import {
  awaitDone,
  bandPower,
  busInput,
  busProperty,
  capturedSnapshot,
  clamp,
  couldNotCapture,
  findBus,
  freshReadings,
  heroesProperty,
  listenRange,
  listeningTool,
  loopBraceProperties,
  lower,
  notPublishing,
  obj,
  optionalBoolean,
  optionalNumber,
  optionalText,
  optionalTexts,
  ignoring,
  pickSnapshot,
  Playback,
  putBack,
  randomUuid,
  rangeInput,
  realClock,
  referenceSnapshots,
  sleep,
  snapshotFiles,
  snapshotSource,
  snapshotStem,
  sourceOf,
  tempoOf,
  withFaders,
  type Clock,
  type FilesStore,
  type Listening,
  type Reading,
} from "./listenAccess";
import { measuringTools } from "./measuringTools";
import { quarterNotesPerBar } from "./bars";
import { mixCheck } from "./mixCheck";
import { bandLevels, fixed, rounded, soundDb, type MixSource } from "./mixLevels";
import { readPart } from "./mixReading";
import { findSpace, fitPart } from "./mixSpace";
import { compareSources, referenceCorridor } from "./references";
import { judgeSections, type SongReading, type SongSection } from "./songSections";
import { isObject, throwIfStopped, type ToolDef } from "./types";

type Obj = Record<string, unknown>;

export interface ListeningOptions {
  clock?: Clock;
  hold?: () => Holding;
}

const rangeProperties = {
  range: { type: "string", enum: ["loop"], description: "loop: judge the loop brace" },
  play_from_bar: { type: "number" },
  listen_seconds: { type: "number" },
};

const byInstance = (all: readonly Reading[], part: string | undefined): Reading[] =>
  part === undefined || part === "" ? [...all] : all.filter((r) => lower(r.instance).includes(lower(part)));

// A file's numbers to two decimals (instances write fifteen): the readings
// of 24 instances then fit what the model is given far better.
function twoDecimals(v: unknown, depth = 0): unknown {
  if (typeof v === "number") return Number.isFinite(v) ? Math.round(v * 100) / 100 : v;
  if (depth > 8) return v;
  if (Array.isArray(v)) return v.map((x) => twoDecimals(x, depth + 1));
  if (isObject(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, twoDecimals(x, depth + 1)]));
  return v;
}

const pitchClasses = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const finiteOrNull = (v: unknown, d: number): number | null => (typeof v === "number" && Number.isFinite(v) ? rounded(v, d) : null);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

// ---------------------------------------------------------------------------
// The tools

const orvellineLive = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "orvelline_live",
      description:
        "What every Orvelline instance in the set is reading right now: loudness (LUFS momentary, short, integrated), true peak, clips, correlation, crest, the seven bands (sub to air) and the trouble frequencies (100, 250, 500 Hz, 4, 6 kHz). detail adds the 1/3-octave mid, left and right levels. Live must be playing for meaningful numbers.",
      input_schema: { type: "object", properties: { instance: { type: "string" }, detail: { type: "boolean" } } },
    },
    make,
    async (ctx, input) => {
      const instance = optionalText(input, "instance", "an instance name, or part of one");
      const detail = optionalBoolean(input, "detail") === true;
      const all = byInstance(await freshReadings(ctx), instance);
      if (all.length === 0) throw new Error(notPublishing);
      return all.map((r) => ({
        instance: r.instance,
        version: r.version,
        playing: r.transport.playing,
        bar: r.transport.bar,
        meters: twoDecimals(r.meters),
        bands: twoDecimals(r.bands),
        trouble: twoDecimals(r.trouble),
        ...(detail ? { thirds: twoDecimals(r.thirds) } : {}),
      }));
    },
  );

const findSpaceTool = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "find_space",
      description:
        "Where the mix has room, read from the Orvelline on the parts: per 1/3 octave (63 Hz-12.5 kHz) and position (left, centre, right), the free cells no part holds real energy in and the crowded ones (three or more parts). With part (a Orvelline instance name), where that part fits: its strongest bands and, for each, the free position or the cut to make. The inverse of mix_check's collisions, for placing a new part or moving one out of the way. range: loop judges the loop brace; play_from_bar plays from a bar; else what is playing.",
      input_schema: { type: "object", properties: { part: { type: "string" }, ...busProperty, ...rangeProperties } },
    },
    make,
    async (ctx, input) => {
      const part = optionalText(input, "part", "an Orvelline instance name");
      const bus = busInput(input);
      const range = rangeInput(input);
      const heard = await listenRange(ctx, range);
      const sources = heard.all.map((r) => sourceOf(r, bus));
      const parts = sources.filter((s) => !s.bus);
      if (parts.length < 2)
        throw new Error(
          `find_space needs Orvelline on the parts, not just the bus (instances: ${sources.map((s) => s.name).join(", ")}). Load Orvelline on the groups and name each after its track.`,
        );
      const out: Obj = {};
      if (heard.section !== undefined) out.section = heard.section;
      out.parts = parts.filter((s) => s.thirds.some((t) => typeof t.db === "number" && t.db > soundDb)).map((s) => s.name);
      const space = findSpace(sources);
      out.free = space.free;
      out.crowded = space.crowded;
      if (part !== undefined && part !== "") {
        const mine = parts.find((s) => lower(s.name) === lower(part)) ?? parts.find((s) => lower(s.name).includes(lower(part)));
        if (mine === undefined) throw new Error(`No Orvelline instance called ${part} (have: ${parts.map((s) => s.name).join(", ")})`);
        out.fit = fitPart(mine, sources);
      }
      return out;
    },
  );

const mixCheckTool = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "mix_check",
      description:
        "Read the mix through Orvelline on the tracks: per track mud (low-mid build-up and where), harshness (tonal or in the attacks), phase and mono safety, width per band (Orvelline 0.16.0+: side against mid in each band, mono under 150 Hz, what a mono sum loses), short or sustained per band, energy under 30 Hz, and depth (back / middle / front from brightness, attack, width and air, with how to move it); across tracks the collisions (parts holding the same frequencies in the same place in the stereo field) each with its fix: duck (a short part against a sustained one: sidechain the sustained one from the short one), mirror_eq (two sustained parts) or timing (two hits); low-mid stacking; and cancelling (a group or the bus holding less low end than its parts add up to: kick against sub out of phase). On the bus only true peak over 0 dBTP and a collapsed crest are flagged (no 'headroom' rule). heroes: the main-character part(s): they may sit louder and keep the space in a collision. range: loop judges just the looped section (select it in Live, Ctrl+L); play_from_bar plays from a bar; otherwise it reads what is playing. bus names the mix-bus instance if it is not called Master or Main.",
      input_schema: {
        type: "object",
        properties: { ...busProperty, ...heroesProperty, ...loopBraceProperties },
      },
    },
    make,
    async (ctx, input) => {
      const bus = busInput(input);
      const heroes = optionalTexts(input, "heroes", "a list of Orvelline instance names") ?? [];
      const range = rangeInput(input);
      const heard = await listenRange(ctx, range);
      const check = mixCheck(await withFaders(ctx, heard.all, bus), { heroes });
      return { instances: heard.all.map((r) => r.instance), ...(heard.section !== undefined ? { section: heard.section } : {}), ...check };
    },
  );

// song_pass's sections: {name, from, to} from the given list.
function givenSections(list: unknown): SongSection[] {
  if (!Array.isArray(list)) throw new Error("sections is a list of {name, from_bar, to_bar}.");
  return list.map((s, i) => {
    if (!isObject(s) || typeof s.from_bar !== "number" || typeof s.to_bar !== "number" || !Number.isFinite(s.from_bar) || !Number.isFinite(s.to_bar))
      throw new Error("Each section is {name, from_bar, to_bar} with bar numbers.");
    if (s.name !== undefined && typeof s.name !== "string") throw new Error("A section's name is a text.");
    return { name: typeof s.name === "string" && s.name !== "" ? s.name : `section ${i + 1}`, from: s.from_bar, to: s.to_bar };
  });
}

// Sections from Live's locators ({locators: [{name, time}]}, time in beats):
// one per locator, each to the next; without locators, 8-bar blocks.
function locatorSections(answer: unknown, q: number, songBars: number, fromBar?: number, toBar?: number): SongSection[] {
  const locators = (Array.isArray(obj(answer).locators) ? (obj(answer).locators as unknown[]) : [])
    .filter(isObject)
    .filter((l) => typeof l.time === "number" && Number.isFinite(l.time))
    .sort((a, b) => (a.time as number) - (b.time as number));
  const last = toBar ?? songBars;
  if (locators.length === 0) {
    const out: SongSection[] = [];
    for (let a = fromBar ?? 1; a <= last; a += 8) out.push({ name: `bars ${a}-${Math.min(a + 7, last)}`, from: a, to: Math.min(a + 7, last) });
    return out;
  }
  return locators
    .map((l, i) => {
      const from = Math.round((l.time as number) / q) + 1;
      const next = locators[i + 1];
      const to = next !== undefined ? Math.round((next.time as number) / q) : last;
      return { name: typeof l.name === "string" && l.name !== "" ? l.name : `section ${i + 1}`, from, to };
    })
    .filter((s) => s.to >= s.from);
}

const songPass = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "song_pass",
      description:
        "Play the whole song (or from_bar to to_bar) once and read the mix bus Orvelline every second, then judge it section by section: loudness (LUFS), the loudest moment, crest, width and band balance per section; which parts come in and leave (with Orvelline on the groups); stretches of 8+ bars where nothing changes (the ear stops hearing a part after 8-16 bars); a drop no louder than what comes before it, no dip in front of a drop, and the loudness range across the song. Sections come from sections [{name, from_bar, to_bar}], else Live's locators (each runs to the next), else 8-bar blocks. Leave Live alone while it plays; it stops after. max_minutes caps the pass (default 8).",
      input_schema: {
        type: "object",
        properties: {
          sections: {
            type: "array",
            items: { type: "object", properties: { name: { type: "string" }, from_bar: { type: "number" }, to_bar: { type: "number" } }, required: ["from_bar", "to_bar"] },
          },
          from_bar: { type: "number" },
          to_bar: { type: "number" },
          ...busProperty,
          bars_per_block: { type: "number", description: "the grain for 'nothing changes' (default 4)" },
          max_minutes: { type: "number" },
        },
      },
    },
    make,
    async (ctx, input) => {
      const fromBar = optionalNumber(input, "from_bar", "a bar number");
      const toBar = optionalNumber(input, "to_bar", "a bar number");
      const bus = busInput(input);
      const blockBars = optionalNumber(input, "bars_per_block", "a number of bars");
      const maxMinutes = optionalNumber(input, "max_minutes", "a number of minutes");
      let sections = input.sections === undefined || input.sections === null ? null : givenSections(input.sections);

      const readings = await freshReadings(ctx);
      if (readings.length === 0) throw new Error(notPublishing);
      const busName = findBus(readings, bus).instance;

      const session = obj(await ctx.call("get_session_info"));
      const q = quarterNotesPerBar(session);
      const songBars = Math.max(1, Math.ceil(number(session.song_length, 0) / q));
      if (sections === null) sections = locatorSections(await ctx.call("get_locators"), q, songBars, fromBar, toBar);
      if (fromBar !== undefined) sections = sections.filter((s) => s.to >= fromBar).map((s) => ({ ...s, from: Math.max(s.from, fromBar) }));
      if (toBar !== undefined) sections = sections.filter((s) => s.from <= toBar).map((s) => ({ ...s, to: Math.min(s.to, toBar) }));
      sections = sections.filter((s) => s.to >= s.from);
      if (sections.length === 0) throw new Error("No sections to play: give sections or from_bar and to_bar, or set locators in Live.");

      const first = Math.min(...sections.map((s) => s.from));
      const last = Math.max(...sections.map((s) => s.to));
      const tempo = tempoOf(session);
      const seconds = ((last - first + 1) * q * 60) / tempo;
      const cap = clamp(maxMinutes ?? 8, 1, 20);
      if (seconds > cap * 60)
        throw new Error(
          `Bars ${first}-${last} take ${Math.round(seconds / 60)} min at ${fixed(tempo, 0)} BPM, over max_minutes (${cap}): pass a shorter range or raise max_minutes.`,
        );

      const playback = new Playback();
      const loopWasOn = session.loop === true;
      const recorded: SongReading[] = [];
      try {
        await ignoring(ctx, () => ctx.call("set_song", { back_to_arranger: false }));
        await ignoring(ctx, () => ctx.call("set_loop", { on: false }));
        playback.started = true;
        await ctx.call("play_from", { beats: (first - 1) * q });
        const start = ctx.clock.now();
        await sleep(ctx, 1200);
        let lastUpdated = -Infinity;
        while (ctx.clock.now() - start < seconds * 1000 + 15000) {
          const now = await freshReadings(ctx);
          const mine = now.find((r) => r.instance === busName);
          if (mine !== undefined && mine.updated > lastUpdated) {
            lastUpdated = mine.updated;
            const bar = mine.transport.bar;
            if (!mine.transport.playing || (bar !== null && bar > last)) break;
            if (bar !== null) recorded.push(songReading(mine, now, busName, bus, bar));
          }
          await sleep(ctx, 400);
        }
      } finally {
        await playback.stop(ctx);
        if (loopWasOn) await putBack(ctx, "Live's loop is still switched off", () => ctx.command("set_loop", { on: true }));
      }
      if (recorded.length === 0) throw new Error("Orvelline on the bus read nothing while the song played (is Live's arrangement playing through it?).");
      return { bus: busName, bars: `${first}-${last}`, readings: recorded.length, ...judgeSections(recorded, sections, blockBars ?? 4) };
    },
  );



function songReading(mine: Reading, all: readonly Reading[], busName: string, bus: string | undefined, bar: number): SongReading {
  const lufs = obj(mine.meters.lufs);
  const source = sourceOf(mine, bus);
  const parts: Record<string, number> = {};
  for (const r of all) if (r.instance !== busName) parts[r.instance] = rounded(10 * Math.log10(bandPower(r) + 1e-14), 1);
  const reading: SongReading = { bar, bands: bandLevels(source), parts };
  if (typeof lufs.momentary === "number") reading.lufsMomentary = lufs.momentary;
  if (typeof lufs.short === "number") reading.lufsShort = lufs.short;
  if (source.crestDb !== undefined) reading.crestDb = source.crestDb;
  if (source.correlation !== undefined) reading.correlation = source.correlation;
  return reading;
}

const mixReview = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "mix_review",
      description:
        "Review the mix against the references saved in Orvelline (mixes the producer likes, snapshotted in its Compare menu): how far the mix bus is from each (closest first), and the corridor, the bands where the mix sits outside the span every reference covers. references: names to use (default: every snapshot not captured by Tallisk). range: loop judges just the looped section. Read-only; mix_target makes moves.",
      input_schema: {
        type: "object",
        properties: { references: { type: "array", items: { type: "string" } }, ...busProperty, ...rangeProperties },
      },
    },
    make,
    async (ctx, input) => {
      const names = optionalTexts(input, "references", "a list of snapshot names");
      const bus = busInput(input);
      const range = rangeInput(input);
      const refs = (await referenceSnapshots(ctx.files, names)).map(snapshotSource);
      const heard = await listenRange(ctx, range);
      const mix = findBus(heard.all, bus);
      const corridor = referenceCorridor(sourceOf(mix, bus), refs);
      const check = mixCheck(
        heard.all.map((r) => sourceOf(r, bus)),
        {},
      );
      return {
        mix: mix.instance,
        ...(heard.section !== undefined ? { section: heard.section } : {}),
        references: corridor.references,
        closest: corridor.closest,
        outside: corridor.outside,
        summary: corridor.summary,
        also: check.issues.slice(0, 6),
      };
    },
  );

const orvellineKey = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "orvelline_key",
      description:
        "The key by ear: what each Orvelline instance (0.12.0+) hears, from pitch-class energy averaged over the last ~20 s of sound, with how well it fits, the runner-up and the strongest pitch classes. Play the section first. A sustained, modal or drone-heavy piece can read as its relative key; weigh it with the MIDI (analyse_clip) and the song key.",
      input_schema: { type: "object", properties: { instance: { type: "string" } } },
    },
    make,
    async (ctx, input) => {
      const instance = optionalText(input, "instance", "an instance name, or part of one");
      const all = byInstance(await freshReadings(ctx), instance);
      if (all.length === 0) throw new Error(notPublishing);
      return all.map((r) => {
        const key = r.key;
        if (key === null) return { instance: r.instance, version: r.version, note: "This Orvelline publishes no key reading; update to 0.12.0." };
        const chroma = Array.isArray(key.chroma) ? key.chroma.slice(0, 12) : [];
        const strongest = chroma
          .map((v, i) => ({ v, i }))
          .filter((x): x is { v: number; i: number } => typeof x.v === "number" && Number.isFinite(x.v))
          .sort((a, b) => b.v - a.v)
          .slice(0, 5)
          .map((x) => `${pitchClasses[x.i]} ${fixed(x.v * 100, 0)}%`);
        const heard = typeof key.heardSeconds === "number" && Number.isFinite(key.heardSeconds) ? key.heardSeconds : 0;
        const out: Obj = {
          instance: r.instance,
          key: textOrNull(key.name),
          runner_up: textOrNull(key.runnerUp),
          fit: finiteOrNull(key.correlation, 2),
          margin: finiteOrNull(key.margin, 3),
          heard_seconds: Math.round(heard),
          strongest,
        };
        if (heard < 8) out.note = "Less than 8 s heard: let it play longer for a steadier reading.";
        return out;
      });
    },
  );

const orvellineSnapshots = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "orvelline_snapshots",
      description:
        "Orvelline' saved references (snapshots of a reference track or a section of this mix). No name: the list. name: its reading (bands, loudness, depth, mud). compare_to: the tonal difference between two, level-matched, as dB per band with the biggest named; compare_to may be a live instance name (e.g. the mix bus) to hold the mix against a reference.",
      input_schema: { type: "object", properties: { name: { type: "string" }, compare_to: { type: "string" } } },
    },
    make,
    async (ctx, input) => {
      const name = optionalText(input, "name", "a snapshot's name");
      const compareTo = optionalText(input, "compare_to", "a snapshot's or a live instance's name");
      const all = await snapshotFiles(ctx.files);
      if (name === undefined || name === "")
        return all.map((s) => ({
          name: s.name,
          created: s.created,
          source: s.source,
          lufsI: rounded(s.lufsI, 1),
          lufsS: rounded(s.lufsS, 1),
          correlation: rounded(s.correlation, 2),
        }));
      const snapshot = pickSnapshot(all, name);
      const s = snapshotSource(snapshot);
      if (compareTo === undefined || compareTo === "")
        return { name: snapshot.name, source: snapshot.source, lufs: s.lufs, truePeakDb: s.truePeakDb, reading: readPart(s) };
      const live = (await freshReadings(ctx)).find((r) => lower(r.instance) === lower(compareTo));
      const mine: MixSource = live !== undefined ? sourceOf(live) : snapshotSource(pickSnapshot(all, compareTo));
      const c = compareSources(mine, s);
      return { mine: mine.name, reference: s.name, offsetDb: c.offsetDb, differences: c.differences, summary: c.summary };
    },
  );

const orvellineCapture = (make: (s: AbortSignal) => Listening) =>
  listeningTool(
    {
      name: "orvelline_capture",
      description:
        "Have Orvelline capture a snapshot (saved where its Compare menu sees it): seconds of what is playing (2-120), or bars from_bar to to_bar (play: true starts Live at from_bar and stops after). target names the instance (default any: give it when several are in the set, e.g. the bus). Returns the snapshot's reading.",
      input_schema: {
        type: "object",
        properties: {
          name: { type: "string" },
          seconds: { type: "number" },
          from_bar: { type: "number" },
          to_bar: { type: "number" },
          target: { type: "string" },
          play: { type: "boolean" },
        },
        required: ["name"],
      },
    },
    make,
    async (ctx, input) => {
      const name = optionalText(input, "name", "the snapshot's name")?.trim() ?? "";
      if (name === "") throw new Error("Name the snapshot: name is required.");
      if (snapshotStem(name) === "") throw new Error(`${name} leaves nothing to save a snapshot under: use letters or digits.`);
      const seconds = optionalNumber(input, "seconds", "a number of seconds (2-120)");
      const fromBar = optionalNumber(input, "from_bar", "a bar number");
      const toBar = optionalNumber(input, "to_bar", "a bar number");
      const target = optionalText(input, "target", "an Orvelline instance name") ?? "";
      const play = optionalBoolean(input, "play") === true;
      const bars = fromBar !== undefined && toBar !== undefined;

      if ((await freshReadings(ctx)).length === 0) throw new Error(notPublishing);
      // A capture saves under its name and would replace the snapshot there.
      const clash = (await snapshotFiles(ctx.files)).find((s) => lower(s.name) === lower(name) || snapshotStem(s.name) === snapshotStem(name));
      if (clash !== undefined)
        throw new Error(`Orvelline already has a snapshot called ${clash.name}: capture under another name (or delete that one first), so it is not replaced.`);

      let expectedMs = (seconds ?? 10) * 1000;
      let session: Obj = {};
      if (bars) {
        session = obj(await ctx.call("get_session_info"));
        expectedMs = ((toBar - fromBar + 1) * quarterNotesPerBar(session) * 60 * 1000) / tempoOf(session);
      }
      const id = randomUuid();
      const request: Obj = { id, target, name };
      if (bars) {
        request.fromBar = fromBar;
        request.toBar = toBar;
      } else request.seconds = seconds ?? 10;
      const playback = new Playback();
      try {
        await ctx.files.write("requests", `${id}.json`, JSON.stringify(request, null, 2));
        if (bars && play) {
          playback.started = true;
          await ctx.call("play_from", { beats: (fromBar - 1) * quarterNotesPerBar(session) });
        }
        const done = await awaitDone(ctx, id, expectedMs + 30000, 400);
        if (done === null) {
          const waiting = (await ctx.files.list("requests")).includes(`${id}.json`);
          if (waiting) {
            await putBack(ctx, "the capture request is still waiting", () => ctx.files.remove("requests", `${id}.json`));
            throw new Error(`No Orvelline instance${target !== "" ? ` called ${target}` : ""} took the request.`);
          }
          throw new Error("Orvelline took the request but did not finish in time (was Live playing through the range?).");
        }
        if (!done.ok) throw new Error(couldNotCapture(done));
        const snapshot = await capturedSnapshot(ctx.files, done.snapshot);
        const s = snapshotSource(snapshot);
        return { snapshot: snapshot.name, source: snapshot.source, lufs: s.lufs, reading: readPart(s) };
      } finally {
        await playback.stop(ctx);
      }
    },
  );

export function listeningTools(files: FilesStore, command: LiveCommand, options: ListeningOptions = {}): ToolDef[] {
  const clock = options.clock ?? realClock;
  const make = (signal: AbortSignal): Listening => ({
    files,
    call: (type, params) => {
      throwIfStopped(signal);
      return command(type, params);
    },
    command,
    clock,
    signal,
    leftOver: [],
  });
  const hold = options.hold ?? (() => ({ keep() {}, drop() {} }));
  const m = measuringTools(make, hold);
  return [
    orvellineLive(make),
    m.mixContribution,
    findSpaceTool(make),
    m.duckCheck,
    mixCheckTool(make),
    songPass(make),
    m.tryMove,
    m.mixFix,
    mixReview(make),
    m.mixTarget,
    orvellineKey(make),
    orvellineSnapshots(make),
    orvellineCapture(make),
  ];
}
