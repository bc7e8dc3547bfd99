// The demonstration chat of the browser preview (address parameter
// demo=chat): one turn of "Fix my mix" with its tool steps, two change cards
// whose undo does nothing, and a reply ending in a Next line.
import type { ChangeRecord, ChatMessage } from "./types";

const noop = { type: "noop", params: {} };

const padsEq: ChangeRecord = {
  id: "demo-m1",
  place: "Pads · EQ Eight",
  tool: "eq",
  changes: [
    { label: "1 Frequency", from: "", to: "250 Hz", undo: noop },
    { label: "1 Gain", from: "", to: "-2.5 dB", undo: noop },
    { label: "1 Resonance", from: "", to: "1.40", undo: noop },
  ],
  ok: true,
  loaded: { ref: { track_index: 3 }, index: 1, name: "EQ Eight" },
};

const vocalFader: ChangeRecord = {
  id: "demo-m2",
  place: "Vocal",
  tool: "mixer",
  changes: [{ label: "Volume", from: "-6.0 dB", to: "-7.0 dB", undo: noop }],
  ok: true,
};

const json = (v: unknown) => JSON.stringify(v, null, 2);

export const demoChat: ChatMessage[] = [
  { role: "user", text: "Fix my mix" },
  {
    role: "tool",
    id: "demo-1",
    text: "get_mix",
    detail: "{}",
    status: "done",
    ms: 640,
    result: '{"tracks":["Kick","Bass","Pads","Vocal"],"returns":["Reverb","Delay"],"main":{"volume_db":0}}',
  },
  {
    role: "tool",
    id: "demo-2",
    text: "mix_check",
    detail: json({ range: "loop" }),
    status: "done",
    ms: 4210,
    result: '{"mud":{"track":"Pads","hz":250,"db":4.1},"harsh":null,"phase":"ok","low_end":"mono below 120 Hz"}',
  },
  {
    role: "tool",
    id: "demo-3",
    text: "eq",
    detail: json({ track: "Pads", freq_hz: 250, gain_db: -2.5, q: 1.4 }),
    status: "done",
    ms: 1180,
    result: '{"ok":true,"device":"EQ Eight","band":1}',
    writes: [padsEq],
  },
  {
    role: "tool",
    id: "demo-4",
    text: "mixer",
    detail: json({ track: "Vocal", volume_db: -7 }),
    status: "done",
    ms: 310,
    result: '{"ok":true,"volume":"-7.0 dB"}',
    writes: [vocalFader],
  },
  {
    role: "tool",
    id: "demo-5",
    text: "mix_check",
    detail: json({ range: "loop" }),
    status: "done",
    ms: 4020,
    result: '{"mud":null,"harsh":null,"phase":"ok","low_end":"mono below 120 Hz"}',
  },
  {
    role: "assistant",
    text: [
      "The mud was on the **Pads**: they piled up about 4 dB at `250 Hz` under the bass.",
      "",
      "- Cut 2.5 dB at 250 Hz, Q 1.4, on the Pads (a new EQ Eight in front of Orvelline)",
      "- Nudged the Vocal down 1 dB, from -6.0 to -7.0 dB, so it sits *in* the mix",
      "",
      "Listening again over the loop, the low-mids read clear and nothing new came up.",
      "",
      "Next: Tame the vocal attacks | Check kick against bass | Compare with Ref mix A",
    ].join("\n"),
    meta: "Claude Opus 5.5 · 28.4s · 41.2k in / 820 out",
  },
];
