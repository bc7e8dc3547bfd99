// The stored chat's forms: the size limit on a generated 2 MB record, what a
// saved text must be to count as a chat, the transcript against a fixture
// written by hand, and the copies' names.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { chatFiles, chatSizeLimit, chatTranscript, fitChatRecord, interruptedText, parseChatRecord, type ChatRecord } from "./chatStorage";
import { generatedChat as generated } from "./testSupport";
import type { ChatMessage } from "./types";

const fixture = (name: string) => readFileSync(new URL(`../../tests/fixtures/${name}`, import.meta.url), "utf8");

// The message counts of trimming by fifths, as the rule gives them.
function fifths(count: number, passes: number): number[] {
  const counts = [count];
  for (let i = 0; i < passes; ++i) counts.push(count -= Math.max(1, Math.floor(count / 5)));
  return counts;
}

describe("fitChatRecord", () => {
  it.each(["anthropic", "openai"] as const)("trims a 2 MB %s record by fifths until it fits", (provider) => {
    const record = generated(300, 3600, provider);
    const full = JSON.stringify(record);
    expect(full.length).toBeGreaterThan(2_000_000);
    const fitted = JSON.parse(fitChatRecord(record)) as ChatRecord;
    const text = JSON.stringify(fitted);
    expect(text.length).toBeLessThanOrEqual(chatSizeLimit);
    // Whole fifths: the first count on the rule's sequence that fits.
    const counts = fifths(record.messages.length, 40);
    expect(counts).toContain(fitted.messages.length);
    expect(fitted.messages.length).toBeLessThan(record.messages.length);
    expect(text.length).toBeGreaterThan(chatSizeLimit * 0.6);
    expect(fitted.messages).toEqual(record.messages.slice(-fitted.messages.length));
    // The history starts at a user's own message (its text, not tool results).
    if (fitted.history.provider === "subscription") throw new Error("not a web history");
    const first = fitted.history.messages[0];
    expect(first.role).toBe("user");
    expect(typeof first.content).toBe("string");
    expect(fitted.history.messages.length).toBeLessThan(1200);
    expect(fitted.cards).toEqual({ m1: null });
    expect(fitted.cardNotes).toEqual({ m1: "Put back." });
  });

  it("never trims a subscription history", () => {
    const record = generated(600, 3600, "subscription");
    const fitted = JSON.parse(fitChatRecord(record)) as ChatRecord;
    expect(fitted.history).toEqual({ provider: "subscription", session: "a1b2c3" });
    expect(fitted.messages.length).toBeLessThan(record.messages.length);
  });

  it("leaves a record under the limit as it is", () => {
    const record = generated(3, 300, "anthropic");
    expect(fitChatRecord(record)).toBe(JSON.stringify(record));
  });

  it("keeps the newest message, even alone and over the limit", () => {
    const one: ChatRecord = { v: 1, messages: [{ role: "user", text: "x".repeat(chatSizeLimit + 10) }], history: { provider: "anthropic", messages: [] }, cards: {}, cardNotes: {} };
    const fitted = JSON.parse(fitChatRecord(one)) as ChatRecord;
    expect(fitted.messages).toHaveLength(1);
    const two: ChatRecord = { ...one, messages: [{ role: "user", text: "old" }, ...one.messages] };
    expect((JSON.parse(fitChatRecord(two)) as ChatRecord).messages).toEqual(one.messages);
  });

  it("empties a history with no user's own message left", () => {
    const record = generated(300, 3600, "anthropic");
    if (record.history.provider !== "anthropic") throw new Error();
    record.history.messages = record.history.messages.map((m, i) => (i === 0 || typeof m.content !== "string" ? m : { ...m, content: [{ type: "text", text: m.content }] }));
    const fitted = JSON.parse(fitChatRecord(record)) as ChatRecord;
    expect(fitted.history).toEqual({ provider: "anthropic", messages: [] });
  });
});

describe("parseChatRecord", () => {
  const history = { provider: "anthropic", messages: [{ role: "user", content: "Hi" }] };
  const text = (value: unknown) => JSON.stringify(value);

  it.each([
    ["not JSON", "{"],
    ["an array", "[]"],
    ["a string", '"chat"'],
    ["another version", text({ v: 2, messages: [], history })],
    ["no messages", text({ v: 1, history })],
    ["messages that are no list", text({ v: 1, messages: {}, history })],
    ["no history", text({ v: 1, messages: [] })],
    ["a history of no provider", text({ v: 1, messages: [], history: { provider: "gemini", messages: [] } })],
    ["a web history without messages", text({ v: 1, messages: [], history: { provider: "openai" } })],
    ["a subscription history without a session", text({ v: 1, messages: [], history: { provider: "subscription" } })],
    ["an empty text", ""],
  ])("%s is no chat", (_, t) => {
    expect(parseChatRecord(t)).toBeNull();
  });

  it("a step still running when saved reads as interrupted; missing cards are empty", () => {
    const r = parseChatRecord(
      text({
        v: 1,
        messages: [
          { role: "user", text: "Fix it" },
          { role: "tool", id: "t1", text: "eq", detail: "{}", status: "running" },
          { role: "tool", id: "t2", text: "mixer", status: "done", ms: 4, result: "ok" },
          { role: "assistant", text: "Done.", meta: "Stopped" },
          { role: "bot", text: "?" },
          "stray",
        ],
        history,
      }),
    );
    expect(r).not.toBeNull();
    expect(r!.messages).toEqual([
      { role: "user", text: "Fix it" },
      { role: "tool", id: "t1", text: "eq", detail: "{}", status: "failed", result: interruptedText },
      { role: "tool", id: "t2", text: "mixer", detail: "", status: "done", ms: 4, result: "ok" },
      { role: "assistant", text: "Done.", meta: "Stopped" },
    ]);
    expect(r!.cards).toEqual({});
    expect(r!.cardNotes).toEqual({});
    expect(r!.history).toEqual(history);
  });

  it("keeps the card states and notes", () => {
    const cards = { m1: { id: "m1", place: "Vocal", ok: true }, m2: null, bad: 3 };
    const r = parseChatRecord(text({ v: 1, messages: [], history: { provider: "subscription", session: "s" }, cards, cardNotes: { m2: "Put back.", x: 1 } }));
    expect(r!.cards).toEqual({ m1: cards.m1, m2: null });
    expect(r!.cardNotes).toEqual({ m2: "Put back." });
  });

  it("reads what fitChatRecord wrote", () => {
    const record = generated(4, 300, "openai");
    expect(parseChatRecord(fitChatRecord(record))).toEqual(record);
  });
});

describe("chatTranscript", () => {
  it("matches the fixture", () => {
    const messages = JSON.parse(fixture("chat-transcript.json")) as ChatMessage[];
    expect(chatTranscript("Orvelline Assistant", "Song A", messages)).toBe(fixture("chat-transcript.md"));
  });
});

describe("chatFiles", () => {
  it.each([
    ["Song A", "Orvelline Bass", "chats/Song A - Orvelline Bass"],
    ["AC/DC: Live?", "Orvelline Kick*", "chats/AC-DC- Live- - Orvelline Kick-"],
    ["", "", "chats/Untitled - Untitled"],
    [".hidden", "Orvelline Assistant", "chats/hidden - Orvelline Assistant"],
  ])("%j and %j", (set, chat, stem) => {
    expect(chatFiles(set, chat)).toEqual({ json: `${stem}.json`, md: `${stem}.md` });
  });
});
