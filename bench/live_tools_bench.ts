// The assistant's Live-editing tools against the fake Live (the real Remote
// Script over loopback), with a pause added before every command to stand in
// for a slower link: Live commands per tool call and its wall time, for eq
// with three bands (on an EQ Eight the track has, and one it must load),
// mixer with four changes, and the Undo of each. Beside each, in the same run,
// the same call through the plain command function (no change recording): the
// ratio is what recording costs. Run by hand from web/:
//
//   npx vite-node ../bench/live_tools_bench.ts [rounds]
import { mixSet, startFakeLive, type FakeLive } from "../tests/live/fake_live_process.mjs";
import { changeRecorder } from "../web/src/assistant/changes";
import { commandOver } from "../web/src/assistant/liveCommand";
import { liveTools } from "../web/src/assistant/liveTools";
import type { ChangeRecord } from "../web/src/assistant/types";

const rounds = Number(process.argv[2] ?? 3);
const signal = new AbortController().signal;

interface Case {
  name: string;
  tool: string;
  input: Record<string, unknown>;
}

const cases: Case[] = [
  {
    name: "eq, 3 bands, the track's EQ Eight",
    tool: "eq",
    input: { track: "Kick", bands: [{ type: "high_pass", hz: 40 }, { type: "bell", hz: 250, gain_db: -2, q: 1.4 }, { type: "high_shelf", hz: 8000, gain_db: 1.5 }] },
  },
  {
    name: "eq, 3 bands, an EQ Eight loaded",
    tool: "eq",
    input: { track: "Pads", bands: [{ type: "high_pass", hz: 120 }, { type: "bell", hz: 300, gain_db: -2.5, q: 1.2 }, { type: "bell", hz: 3000, gain_db: -1.5, q: 3 }] },
  },
  {
    name: "mixer, 4 changes",
    tool: "mixer",
    input: { changes: [{ track: "Vocal", nudge_db: -1 }, { track: "Bass", pan: -10 }, { track: "Pads", send: "A", send_db: -14 }, { track: "Kick", volume_db: -2 }] },
  },
];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(live: FakeLive, c: Case, recording: boolean) {
  const recorder = changeRecorder(commandOver(live.request));
  const tools = liveTools(recording ? recorder.command : commandOver(live.request));
  const tool = tools.find((t) => t.name === c.tool)!;
  const callMs: number[] = [];
  const undoMs: number[] = [];
  let callCommands = 0;
  let undoCommands = 0;
  for (let i = 0; i < rounds; ++i) {
    await live.setSet(mixSet());
    recorder.around.start(c.tool);
    let from = live.commands.length;
    let t0 = performance.now();
    await tool.run(c.input, signal);
    callMs.push(performance.now() - t0);
    callCommands = live.commands.length - from;
    const records: ChangeRecord[] = recorder.around.finish();
    if (!recording) continue;
    from = live.commands.length;
    t0 = performance.now();
    for (const r of records) await recorder.undo(r);
    undoMs.push(performance.now() - t0);
    undoCommands = live.commands.length - from;
  }
  return { callMs: median(callMs), callCommands, undoMs: undoMs.length > 0 ? median(undoMs) : 0, undoCommands };
}

const fmt = (ms: number) => `${ms.toFixed(0).padStart(6)} ms`;
for (const delayMs of [0, 5, 50]) {
  const live = await startFakeLive({ delayMs });
  try {
    console.log(`\n${delayMs} ms added per command (median of ${rounds})`);
    for (const c of cases) {
      const recorded = await measure(live, c, true);
      const plain = await measure(live, c, false);
      console.log(
        `  ${c.name.padEnd(34)} recorded ${String(recorded.callCommands).padStart(3)} commands ${fmt(recorded.callMs)}` +
          ` | plain ${String(plain.callCommands).padStart(3)} commands ${fmt(plain.callMs)} | ratio ${(recorded.callMs / plain.callMs).toFixed(2)}` +
          ` | undo ${String(recorded.undoCommands).padStart(3)} commands ${fmt(recorded.undoMs)}`,
      );
    }
  } finally {
    await live.stop();
  }
}
