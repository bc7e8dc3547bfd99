// The chat panel's turns against the fake provider: what the panel shows,
// what the model is sent, and what history a stopped or failed turn leaves.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { anthropicError, anthropicReply, openaiReply, startFakeProvider, type FakeProvider } from "../../../tests/assistant/fake_provider.mjs";
import { runMixTurn } from "./mixAssistant";
import { emptyHistory } from "./providers";
import { testAssistant, testSettings, toFake, tool } from "./testSupport";
import { TurnDriver, type TurnDriverOptions } from "./turnDriver";
import type { ChatMessage, ToolDef } from "./types";

let fake: FakeProvider;
beforeAll(async () => {
  fake = await startFakeProvider();
});
afterAll(() => fake.close());
beforeEach(() => fake.reset());

const stoppedText = "Stopped. Any move already made stays in Live; Undo on its card takes it back.";

function driver(tools: ToolDef[] = [], change: Partial<TurnDriverOptions> = {}) {
  const events: string[] = [];
  const d = new TurnDriver({
    settings: testSettings("anthropic"),
    context: () => "The context.",
    runTurn: runMixTurn(testAssistant(tools), toFake(fake.url)),
    stoppedText,
    onWrote: () => events.push("wrote"),
    onEnd: () => events.push("end"),
    onNewChat: () => events.push("new chat"),
    ...change,
  });
  return { d, events };
}

const settled = (d: TurnDriver) =>
  new Promise<void>((resolve) => {
    if (!d.getState().running) return resolve();
    const leave = d.subscribe(() => {
      if (!d.getState().running) {
        leave();
        resolve();
      }
    });
  });
const until = async (what: () => boolean) => {
  for (let i = 0; i < 200 && !what(); ++i) await new Promise((r) => setTimeout(r, 10));
  expect(what()).toBe(true);
};
const shown = (messages: ChatMessage[]) => messages.map((m) => (m.role === "tool" ? `tool ${m.text} ${m.status} ${m.result ?? ""}`.trim() : `${m.role} ${m.text}`));

describe("a turn from the chat panel", () => {
  it("sends the context and the notes, shows the steps and puts the meta line on the last reply", async () => {
    const { d, events } = driver([tool("eq", async () => ({ band: 3 }))], { notes: async () => "Pads are sacred." });
    fake.queue("messages", anthropicReply({ text: "Cutting.", tools: [{ id: "e1", name: "eq" }] }), anthropicReply({ text: "Done: -2 dB at 250 Hz.", usage: { input_tokens: 1200 } }));
    expect(d.send("  Fix the mud  ")).toBe(true);
    expect(d.getState().running).toBe(true);
    expect(d.send("again")).toBe(false);
    await settled(d);
    const s = d.getState();
    expect(shown(s.messages)).toEqual(["user Fix the mud", "assistant Cutting.", 'tool eq done {"band":3}', "assistant Done: -2 dB at 250 Hz."]);
    expect(s.messages[1]).not.toHaveProperty("meta");
    expect((s.messages[3] as { meta: string }).meta).toMatch(/^Claude Opus 5\.5 · (\d+ ms|\d+\.\ds) · 1\.2k in \/ 10 out$/);
    expect(fake.calls("messages")[0].body.system).toMatch(/\nThe context\.\n\nPads are sacred\.$/);
    expect(s.history.provider === "anthropic" && s.history.messages).toHaveLength(4);
    expect(s.error).toBeNull();
    expect(events).toEqual(["wrote", "end"]);
  });

  it("sends the context alone when the notes fail or are empty, and ignores what it cannot send", async () => {
    const { d } = driver([], { notes: async () => Promise.reject(new Error("no folder")) });
    fake.queue("messages", anthropicReply({ text: "Hi." }));
    expect(d.send("   ")).toBe(false);
    d.send("Hello");
    await settled(d);
    expect(fake.calls("messages")[0].body.system).toMatch(/\nThe context\.$/);
    const none = driver([], { settings: null }).d;
    expect(none.send("Hello")).toBe(false);
  });

  it("keeps the history of before a failed turn, shows the error, and Retry sends the text again", async () => {
    const { d, events } = driver();
    fake.queue("messages", anthropicReply({ text: "First answer." }));
    d.send("One");
    await settled(d);
    const before = d.getState().history;
    fake.queue("messages", anthropicError(401, "authentication_error", "invalid x-api-key"));
    d.send("Two");
    await settled(d);
    expect(d.getState().history).toBe(before);
    expect(d.getState().error).toEqual({ text: expect.stringMatching(/^401 .*invalid x-api-key/), retry: "Two" });
    expect(shown(d.getState().messages).slice(-1)).toEqual(["user Two"]);
    fake.queue("messages", anthropicReply({ text: "Second answer." }));
    expect(d.retry()).toBe(true);
    expect(d.getState().error).toBeNull();
    await settled(d);
    const after = d.getState().history;
    expect(after.provider === "anthropic" && after.messages.map((m) => m.content)).toEqual(["One", [{ type: "text", text: "First answer." }], "Two", [{ type: "text", text: "Second answer." }]]);
    expect(events).toEqual(["end", "end", "end"]);
  });

  it("fails the steps still running when the turn ends with an error, with the turn's error", async () => {
    const { d } = driver([], {
      runTurn: async (_s, _h, _t, _c, onStep) => {
        onStep({ role: "tool", id: "t1", text: "get_mix", detail: "{}", status: "done", result: "{}" });
        onStep({ role: "tool", id: "t2", text: "mix_check", detail: "{}", status: "running" });
        throw new Error("Claude Code stopped (exit 1).");
      },
    });
    d.send("Fix my mix");
    await settled(d);
    expect(shown(d.getState().messages)).toEqual(["user Fix my mix", "tool get_mix done {}", "tool mix_check failed Claude Code stopped (exit 1)."]);
    expect(d.getState().error?.text).toBe("Claude Code stopped (exit 1).");
  });

  it.each(["while the provider holds its reply", "during a tool", "during the library's retry wait"])(
    "Stop %s ends the turn at once and keeps the history of before it",
    async (when) => {
      let toolSignal: AbortSignal | null = null;
      let lateAnswer: (v: unknown) => void = () => {};
      const { d, events } = driver([
        tool("song_pass", (_input, signal) => {
          toolSignal = signal;
          return new Promise((resolve) => (lateAnswer = resolve));
        }),
      ]);
      if (when === "while the provider holds its reply") fake.queue("messages", { hold: true, ...anthropicReply({ text: "late" }) });
      if (when === "during a tool") fake.queue("messages", anthropicReply({ tools: [{ id: "s1", name: "song_pass" }] }), anthropicReply({ text: "never" }));
      if (when === "during the library's retry wait") fake.queue("messages", anthropicError(429, "rate_limit_error", "Slow down.", { "retry-after": "30" }));
      const before = d.getState().history;
      d.send("Judge the drop");
      await until(() => fake.calls("messages").length === 1 && (when !== "during a tool" || toolSignal !== null));
      await new Promise((r) => setTimeout(r, 50));
      d.stop();
      const s = d.getState();
      expect(s.running).toBe(false);
      expect(s.history).toBe(before);
      const last = s.messages[s.messages.length - 1];
      expect(last).toEqual({ role: "assistant", text: stoppedText, meta: "Stopped" });
      if (when === "during a tool") {
        expect(toolSignal!.aborted).toBe(true);
        expect(shown(s.messages)).toEqual(["user Judge the drop", "tool song_pass failed Stopped.", `assistant ${stoppedText}`]);
      }
      lateAnswer({ late: true });
      fake.release();
      await new Promise((r) => setTimeout(r, 100));
      expect(d.getState()).toBe(s);
      expect(fake.calls("messages")).toHaveLength(1);
      expect(events).toEqual(["end"]);
    },
  );

  it("New chat during a tool empties the chat, and the tool's late steps stay out of it", async () => {
    let lateAnswer: (v: unknown) => void = () => {};
    let toolSignal: AbortSignal | null = null;
    const { d, events } = driver([
      tool("mix_fix", (_input, signal) => {
        toolSignal = signal;
        return new Promise((resolve) => (lateAnswer = resolve));
      }),
    ]);
    fake.queue("messages", anthropicReply({ text: "Working.", tools: [{ id: "f1", name: "mix_fix" }] }));
    d.send("Fix the section");
    await until(() => toolSignal !== null);
    d.newChat();
    expect(toolSignal!.aborted).toBe(true);
    expect(d.getState()).toMatchObject({ messages: [], running: false, error: null, history: { provider: "anthropic", messages: [] } });
    lateAnswer({ done: true });
    await new Promise((r) => setTimeout(r, 50));
    expect(d.getState().messages).toEqual([]);
    expect(events).toEqual(["new chat"]);
  });

  it.each(["Stop", "New chat"])("%s ends a turn whose provider ignores the stop, and drops what it sends later", async (how) => {
    let late: () => void = () => {};
    const { d } = driver([], {
      runTurn: (_s, history, _t, _c, onStep) =>
        new Promise((resolve) => {
          onStep({ role: "tool", id: "x1", text: "song_pass", detail: "{}", status: "running" });
          late = () => {
            onStep({ role: "tool", id: "x1", text: "song_pass", detail: "{}", status: "done", result: "late" });
            onStep({ role: "assistant", text: "late reply" });
            resolve({ provider: "anthropic", messages: [...(history.provider === "anthropic" ? history.messages : []), { role: "user", content: "late" }] });
          };
        }),
    });
    const before = d.getState().history;
    d.send("Judge the drop");
    await until(() => d.getState().messages.length === 2);
    if (how === "Stop") d.stop();
    else d.newChat();
    const s = d.getState();
    expect(s.running).toBe(false);
    expect(shown(s.messages)).toEqual(how === "Stop" ? ["user Judge the drop", "tool song_pass failed Stopped.", `assistant ${stoppedText}`] : []);
    late();
    await new Promise((r) => setTimeout(r, 20));
    expect(d.getState()).toBe(s);
    expect(d.getState().history).toEqual(before);
  });

  it("starts the history afresh when the provider changes", async () => {
    const { d } = driver();
    fake.queue("messages", anthropicReply({ text: "Claude here." }));
    d.send("Hi");
    await settled(d);
    d.setOptions({ settings: testSettings("openai") });
    expect(d.getState().history).toEqual(emptyHistory("openai"));
    expect(d.getState().messages).toHaveLength(2);
    fake.queue("chat", openaiReply({ text: "GPT here." }));
    d.send("Hi again");
    await settled(d);
    expect(fake.calls("chat")[0].body.messages.slice(1)).toEqual([{ role: "user", content: "Hi again" }]);
    expect((d.getState().messages[3] as { meta: string }).meta).toMatch(/^GPT-5 · /);
  });
});
