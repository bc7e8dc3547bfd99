import { describe, expect, it } from "vitest";
import { changedLine, chipsUnder, elapsedText, groupTurns, standingRecords, statusText, stepsHead, toolLabel, type Cards } from "./chatView";
import { testSettings } from "./testSupport";
import type { ChangeRecord, ChatMessage, ToolStep } from "./types";

const step = (id: string, text: string, status: ToolStep["status"], writes?: ChangeRecord[]): ToolStep => ({
  role: "tool",
  id,
  text,
  detail: "{}",
  status,
  ...(writes ? { writes } : {}),
});
const record = (id: string, ok = true, extra: object = {}): ChangeRecord => ({
  id,
  place: "Vocal",
  tool: "mixer",
  changes: [{ label: "Volume", from: "-6.0 dB", to: "-7.0 dB", undo: { type: "noop", params: {} } }],
  ok,
  ...extra,
});
const isDone = (r: ChangeRecord) => r.ok === true;

describe("groups and step lists", () => {
  it("groups the chat per user message, with what came before as a group of its own", () => {
    const messages: ChatMessage[] = [
      { role: "assistant", text: "Welcome back." },
      { role: "user", text: "Fix my mix" },
      step("1", "get_mix", "done"),
      { role: "assistant", text: "Cutting." },
      step("2", "eq", "failed"),
      { role: "user", text: "Again" },
    ];
    expect(groupTurns(messages).map((g) => [g.ask, g.replies.map((r) => r.text), g.steps.map((s) => s.id)])).toEqual([
      [null, ["Welcome back."], []],
      ["Fix my mix", ["Cutting."], ["1", "2"]],
      ["Again", [], []],
    ]);
  });

  it.each([
    ["a live turn working", [step("1", "get_mix", "done"), step("2", "mix_check", "running")], true, { running: true, text: "Working…", failed: 0, names: "Get mix · Mix check" }],
    ["a finished turn, a step left running reads done", [step("1", "mix_check", "running")], false, { running: false, text: "1 step", failed: 0, names: "Mix check" }],
    ["failures counted, names once", [step("1", "eq", "failed"), step("2", "eq", "done"), step("3", "orvelline_live", "failed")], false, { running: false, text: "3 steps", failed: 2, names: "Eq · Orvelline live" }],
  ])("%s", (_what, steps, live, head) => {
    expect(stepsHead(steps, live)).toEqual(head);
  });

  it.each([
    ["mix_check", "Mix check"],
    ["get_device_parameters", "Get device parameters"],
    ["tool", "Tool"],
    ["", ""],
  ])("%s reads %s", (name, label) => {
    expect(toolLabel(name)).toBe(label);
  });

  it.each([
    [999, ""],
    [1000, "1s"],
    [59999, "59s"],
    [60000, "1:00"],
    [754000, "12:34"],
  ])("the clock at %i ms reads %j", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });
});

describe("the chips under the log", () => {
  const suggestions = ["a1", "b2", "c3", "d4", "e5"];
  const followUps = ["Listen again", "Undo that"];
  const chips = (messages: ChatMessage[], running = false, cards: Cards = {}) =>
    chipsUnder({ groups: groupTurns(messages), running, cards, isDone, suggestions, followUps });
  const changed: ChatMessage[] = [{ role: "user", text: "Fix" }, step("1", "mixer", "done", [record("m1")]), { role: "assistant", text: "Nudged the vocal." }];

  it.each<[string, ChatMessage[], boolean, Cards, string[]]>([
    ["none before any turn", [], false, {}, []],
    ["none while a turn runs", [{ role: "user", text: "Fix" }, { role: "assistant", text: "x\nNext: Listen again | Undo" }], true, {}, []],
    ["none when the last turn has no reply", [{ role: "user", text: "Fix" }, step("1", "get_mix", "failed")], false, {}, []],
    ["the Next items of the last reply", [{ role: "user", text: "Fix" }, { role: "assistant", text: "x\nNext: Solo the pads | Undo" }], false, {}, ["Solo the pads", "Undo"]],
    ["follow-ups after a change that stands", changed, false, {}, followUps],
    ["the first four suggestions once that change is undone", changed, false, { m1: null }, suggestions.slice(0, 4)],
    ["the first four suggestions after a change that did not go in", [{ role: "user", text: "Fix" }, step("1", "mixer", "done", [record("m1", false)]), { role: "assistant", text: "Tried." }], false, {}, suggestions.slice(0, 4)],
  ])("%s", (_what, messages, running, cards, expected) => {
    expect(chips(messages, running, cards)).toEqual(expected);
  });
});

describe("the side panel", () => {
  it("lists what still stands in the whole chat, each as its place and its moves", () => {
    const eq = record("m2", true, { place: "Pads · EQ Eight", tool: "eq", loaded: { ref: { track_index: 3 }, index: 1, name: "EQ Eight" } });
    const pan = record("m3", true, {
      place: "Bass",
      changes: [
        { label: "Pan", from: "C", to: "25L", undo: { type: "noop", params: {} } },
        { label: "Volume", from: "-3.0 dB", to: "-3.0 dB", undo: { type: "noop", params: {} } },
        { label: "Send Reverb", from: "-inf dB", to: "-20 dB", undo: { type: "noop", params: {} } },
      ],
    });
    const messages: ChatMessage[] = [
      { role: "user", text: "Fix" },
      step("1", "mixer", "done", [record("m1"), pan]),
      step("2", "eq", "done", [eq, record("m4", false)]),
    ];
    const standing = standingRecords(messages, { m1: null }, isDone);
    expect(standing.map((r) => r.id)).toEqual(["m3", "m2"]);
    expect(standing.map(changedLine)).toEqual([
      { place: "Bass", text: "Pan 25L, Send Reverb -20 dB" },
      { place: "Pads · EQ Eight", text: "EQ Eight added" },
    ]);
  });

  it.each([
    ["ready on Claude", testSettings("anthropic"), true, "Orvelline Assistant · Claude Opus 5.5"],
    ["ready on OpenAI", testSettings("openai", { openaiModel: "gpt-5-mini" }), true, "Orvelline Assistant · GPT-5 mini"],
    ["an unknown model shows its id", testSettings("subscription", { model: "claude-next" }), true, "Orvelline Assistant · claude-next"],
    ["OpenAI without a key", testSettings("openai", { openaiKey: "" }), false, "Needs an OpenAI API key"],
    ["Claude without a key", testSettings("anthropic", { apiKey: "" }), false, "Needs an Anthropic API key"],
    ["the demo without settings", null, true, "Orvelline Assistant · Claude Opus 5.5"],
  ])("the status line, %s", (_what, settings, ready, text) => {
    expect(statusText("Orvelline Assistant", settings, ready)).toBe(text);
  });
});
