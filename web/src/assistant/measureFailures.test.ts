// The measuring tools with each of their Live commands failing in turn (see
// failEachCommand in listenRig.ts): mutes, bypassed mastering, a silenced
// key, auditioned moves and trial cuts are put back whatever fails; moves a
// tool keeps come with change cards whose Undo leaves the set as it was; the
// user's own EQ Eights are never left changed; what cannot be put back is
// named.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { failEachCommand, Rig, type FailureCase } from "./listenRig";
import { ducking, muddy, phase } from "./listenScenarios";

let rig: Rig;
beforeAll(async () => {
  rig = await Rig.start();
}, 30000);
afterAll(() => rig?.stop());

const cases: FailureCase[] = [
  { tool: "mix_contribution", scenario: phase, input: { seconds: 3, play_from_bar: 1 } },
  { tool: "duck_check", scenario: ducking, input: { seconds: 2, play_from_bar: 1 } },
  { tool: "try_move", scenario: muddy, input: { moves: [{ track_name: "Pads", volume_db: -6 }, { track_name: "Keys", pan: 0.4 }, { track_name: "Guitar", device_index: 0, parameter: "3 Gain A", value: -3 }], keep: false, play_from_bar: 1 } },
  { tool: "try_move", scenario: muddy, input: { moves: [{ track_name: "Pads", send_index: 0, send_db: -20 }, { track_name: "Kick", device_index: 0, device_on: false }], play_from_bar: 1 } },
  { tool: "mix_fix", scenario: muddy, input: { play_from_bar: 1 } },
];

describe("with each Live command failing in turn", () => {
  it.each(cases.map((c, i) => [`${c.tool} ${i}`, c]))("%s leaves the set as it was", async (_name, c) => {
    const { clean, runs } = await failEachCommand(rig, c as FailureCase);
    expect(clean.error).toBeUndefined();
    expect(runs.filter((r) => !r.named && (r.playing || !r.same))).toEqual([]);
    expect(runs.filter((r) => r.outcome.includes("a test's failure")).length).toBeGreaterThan(clean.commands.length / 2);
  }, 300000);
});
