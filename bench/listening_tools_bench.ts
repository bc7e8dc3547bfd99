// The listening tools on the tests' rig (web/src/assistant/listenRig.ts): the
// fake Live running the real Remote Script, the shared folders on disk, the
// instances simulated and the clock faked, so a tool's own cost is measured
// apart from the seconds it listens for.
//
//   1. Each tool: Live commands, wall time (with 0 and 5 ms added per
//      command), the listening time it waits on the fake clock, and the time
//      from Stop (half-way through its listening) to the tool having put
//      everything back and ended.
//   2. freshReadings with 24 live and 500 stale readings files, against 24
//      live ones alone.
//   3. mix_review with 100 reference snapshots, against 1.
//   4. The answer sizes of mix_check and orvelline_live (detail) at 4 to 24
//      instances, against the 12,000 characters the model is given.
//
// Run by hand from web/:  npx vite-node --root .. ../bench/listening_tools_bench.ts [rounds]
import { freshReadings, type Listening } from "../web/src/assistant/listenAccess";
import { Rig, type Scenario } from "../web/src/assistant/listenRig";
import { ducking, muddy, phase, shape, song } from "../web/src/assistant/listenScenarios";
import { resultLimit } from "../web/src/assistant/runTool";

const rounds = Number(process.argv[2] ?? 3);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(1).padStart(8)} ms`;
const ref = (r: Rig) => r.putSnapshot("Club Ref", shape([[40, -30], [100, -26], [1000, -34], [10000, -46]]));

interface Case {
  tool: string;
  scenario: () => Scenario;
  input: Record<string, unknown>;
  prepare?: (rig: Rig) => Promise<void> | void;
}

const cases: Case[] = [
  { tool: "orvelline_live", scenario: muddy, input: { detail: true }, prepare: (r) => r.play() },
  { tool: "mix_contribution", scenario: phase, input: { play_from_bar: 1 } },
  { tool: "find_space", scenario: muddy, input: { play_from_bar: 1 } },
  { tool: "duck_check", scenario: ducking, input: { play_from_bar: 1 } },
  { tool: "mix_check", scenario: muddy, input: { play_from_bar: 1 } },
  { tool: "song_pass", scenario: song, input: { sections: [{ name: "Intro", from_bar: 1, to_bar: 8 }, { name: "Drop", from_bar: 9, to_bar: 16 }] } },
  { tool: "try_move", scenario: muddy, input: { moves: [{ track_name: "Pads", volume_db: -3 }], keep: false, play_from_bar: 1 } },
  { tool: "mix_fix", scenario: muddy, input: { play_from_bar: 1 } },
  { tool: "mix_review", scenario: muddy, input: { play_from_bar: 1 }, prepare: ref },
  { tool: "mix_target", scenario: muddy, input: { reference: "Club", apply: true, play_from_bar: 1 }, prepare: ref },
  { tool: "orvelline_key", scenario: muddy, input: {}, prepare: (r) => r.play() },
  { tool: "orvelline_snapshots", scenario: muddy, input: { name: "Club", compare_to: "Master" }, prepare: async (r) => (ref(r), await r.play()) },
  { tool: "orvelline_capture", scenario: muddy, input: { name: "Take", from_bar: 1, to_bar: 4, play: true } },
];

async function toolTimes(rig: Rig, delayMs: number) {
  console.log(`\n1. Each tool, ${delayMs} ms added per Live command (median of ${rounds})`);
  console.log("  tool                  commands      wall   listening   Stop to idle");
  for (const c of cases) {
    const wall: number[] = [];
    const idle: number[] = [];
    let commands = 0;
    let listening = 0;
    for (let i = 0; i < rounds; ++i) {
      await rig.load(c.scenario());
      await c.prepare?.(rig);
      const t0 = rig.clock.now();
      const w0 = performance.now();
      const got = await rig.call(c.tool, c.input);
      wall.push(performance.now() - w0);
      if (got.error !== undefined) throw new Error(`${c.tool}: ${got.error}`);
      commands = got.commands.length;
      listening = rig.clock.now() - t0;
      if (listening < 500) continue;
      // Stop half-way through the listening.
      await rig.load(c.scenario());
      await c.prepare?.(rig);
      const stop = new AbortController();
      const start = rig.clock.now();
      let stoppedAt = 0;
      const hook = async (now: number) => {
        if (!stop.signal.aborted && now - start >= listening / 2) {
          stoppedAt = performance.now();
          stop.abort();
        }
      };
      rig.clock.onTick(hook);
      await rig.run(c.tool, c.input, stop.signal);
      idle.push(performance.now() - stoppedAt);
      rig.clock.offTick(hook);
    }
    console.log(
      `  ${c.tool.padEnd(20)} ${String(commands).padStart(6)} ${ms(median(wall))} ${(listening / 1000).toFixed(1).padStart(8)} s ${idle.length > 0 ? ms(median(idle)) : "       -"}`,
    );
  }
}

async function freshReadingsCost(rig: Rig) {
  await rig.load(muddy());
  await rig.play();
  const live = rig.files.names("live").filter((f) => f.endsWith(".json"));
  const template = rig.files.json("live", live[0]);
  // 24 live instances, then 500 left behind by processes that ended.
  for (let i = live.length; i < 24; ++i) rig.files.put("live", `5000-${i}.json`, JSON.stringify({ ...template, instance: `Live ${i}`, updated: rig.clock.now() }, null, 2));
  const ctx: Listening = { files: rig.files, call: rig.command, command: rig.command, clock: rig.clock, signal: new AbortController().signal, leftOver: [] };
  const time = async () => {
    const xs: number[] = [];
    for (let i = 0; i < Math.max(5, rounds * 3); ++i) {
      const t0 = performance.now();
      const got = await freshReadings(ctx);
      xs.push(performance.now() - t0);
      if (got.length !== 24) throw new Error(`read ${got.length} fresh readings`);
    }
    return median(xs);
  };
  const alone = await time();
  for (let i = 0; i < 500; ++i) rig.files.put("live", `6000-${i}.json`, JSON.stringify({ ...template, instance: `Stale ${i}`, updated: rig.clock.now() - 60000 }, null, 2));
  const withStale = await time();
  const bytes = JSON.stringify(template, null, 2).length;
  console.log(`\n2. freshReadings (files of ${bytes} bytes on disk, the stand-in for the files native)`);
  console.log(`  24 live                ${ms(alone)}`);
  console.log(`  24 live and 500 stale  ${ms(withStale)}   ratio ${(withStale / alone).toFixed(1)}`);
}

async function reviewCost(rig: Rig) {
  const time = async (count: number) => {
    const xs: number[] = [];
    for (let i = 0; i < rounds; ++i) {
      await rig.load(muddy());
      for (let n = 0; n < count; ++n) rig.putSnapshot(`Ref ${n}`, shape([[40, -30 - (n % 7)], [100, -26], [1000, -34 + (n % 5)], [10000, -46]]));
      const t0 = performance.now();
      const got = await rig.call("mix_review", { play_from_bar: 1 });
      xs.push(performance.now() - t0);
      if (got.value?.references.length !== count) throw new Error(`mix_review: ${got.error}`);
    }
    return median(xs);
  };
  const one = await time(1);
  const hundred = await time(100);
  console.log("\n3. mix_review (wall time, the listening on the fake clock)");
  console.log(`  1 reference      ${ms(one)}`);
  console.log(`  100 references   ${ms(hundred)}   ratio ${(hundred / one).toFixed(1)}`);
}

function manyParts(n: number): Scenario {
  const tracks = Array.from({ length: n - 1 }, (_, i) => ({ name: `Part ${i + 1}`, devices: ["Orvelline"] }));
  const sounds = Object.fromEntries(
    tracks.map((t, i) => [t.name, { level: shape([[60 * 1.4 ** i, -40], [120 * 1.4 ** i, -24], [400 * 1.4 ** i, -30], [6000, -50]]), pan: ((i % 5) - 2) / 3, transient: i % 3 === 0 ? 14 : 3 }]),
  );
  return { set: { tempo: 120, tracks, returns: [], master: { name: "Main", devices: ["Orvelline"] } }, sounds };
}

async function sizes(rig: Rig) {
  console.log(`\n4. Answer sizes (characters of JSON; the model is given ${resultLimit})`);
  console.log("  instances   mix_check   orvelline_live detail");
  for (const n of [4, 8, 12, 16, 20, 24]) {
    await rig.load(manyParts(n));
    await rig.play();
    const check = await rig.call("mix_check", {});
    const live = await rig.call("orvelline_live", { detail: true });
    const a = JSON.stringify(check.value).length;
    const b = JSON.stringify(live.value).length;
    const mark = (x: number) => `${String(x).padStart(9)}${x > resultLimit ? " (cut)" : "      "}`;
    console.log(`  ${String(n).padStart(9)} ${mark(a)} ${mark(b)}`);
  }
}

for (const delayMs of [0, 5]) {
  const rig = await Rig.start({ delayMs });
  try {
    await toolTimes(rig, delayMs);
    if (delayMs === 0) {
      await freshReadingsCost(rig);
      await reviewCost(rig);
      await sizes(rig);
    }
  } finally {
    await rig.stop();
  }
}
