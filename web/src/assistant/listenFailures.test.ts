// Each listening tool with each of its Live commands failing in turn (see
// failEachCommand in listenRig.ts): whatever fails, the set is left as it
// was (once the change cards of the moves a tool keeps are undone), Live is
// not left playing, and what a tool could not put back is named.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { failEachCommand, Rig, type FailureCase } from "./listenRig";
import { muddy, shape, song } from "./listenScenarios";

let rig: Rig;
beforeAll(async () => {
  rig = await Rig.start();
}, 30000);
afterAll(() => rig?.stop());

const reference = async (r: Rig) => r.putSnapshot("Club Ref", shape([[40, -30], [100, -26], [1000, -34], [10000, -46]]));

const cases: FailureCase[] = [
  { tool: "orvelline_live", scenario: muddy, input: { detail: true }, prepare: (r) => r.play() },
  { tool: "find_space", scenario: muddy, input: { part: "Pads", play_from_bar: 1 } },
  { tool: "mix_check", scenario: muddy, input: { range: "loop" } },
  { tool: "song_pass", scenario: song, input: { sections: [{ name: "A", from_bar: 1, to_bar: 2 }] }, prepare: async (r) => void (await r.live.request("set_loop", { on: true })) },
  { tool: "mix_review", scenario: muddy, input: { play_from_bar: 2 }, prepare: reference },
  { tool: "mix_target", scenario: muddy, input: { reference: "Club", apply: true, play_from_bar: 1 }, prepare: reference },
  { tool: "orvelline_key", scenario: muddy, input: {}, prepare: (r) => r.play() },
  { tool: "orvelline_snapshots", scenario: muddy, input: { name: "Club", compare_to: "Master" }, prepare: async (r) => (await reference(r), await r.play()) },
  { tool: "orvelline_capture", scenario: muddy, input: { name: "Take", from_bar: 2, to_bar: 2, play: true } },
];

describe("with each Live command failing in turn", () => {
  it.each(cases.map((c) => [c.tool, c]))("%s leaves the set as it was", async (_name, c) => {
    const { clean, runs } = await failEachCommand(rig, c as FailureCase);
    expect(clean.error).toBeUndefined();
    const wrong = runs.filter((r) => !r.named && (r.playing || !r.same));
    expect(wrong).toEqual([]);
    if (clean.commands.length > 0) expect(runs.some((r) => r.outcome.includes("a test's failure"))).toBe(true);
  }, 120000);
});
