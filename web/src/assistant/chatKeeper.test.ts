// Loading and saving a chat against a stand-in of the native side: the state
// first, the project copy when the state holds none, saves after 400 ms of
// quiet and never during a turn, the copies beside the set, and a chat
// emptied by New chat staying empty.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { projectStandIn, savedLocation, type ProjectStandIn } from "./projectStandIn";

const native = vi.hoisted(() => ({ standIn: null as null | { call(name: string, arg: unknown): Promise<unknown> } }));
vi.mock("../backend/bridge", () => ({
  hasBackend: () => true,
  callNative: async (name: string, arg: unknown) => native.standIn?.call(name, arg) ?? null,
}));

import { ChatKeeper, type ChatParts } from "./chatKeeper";
import { chatTranscript, fitChatRecord, interruptedText } from "./chatStorage";
import { locateSet, resetSetLocation } from "./project";
import type { ChatMessage } from "./types";

const folder = "/sets/Song Project";
const jsonCopy = `${folder}/.vornlabs/chats/Song - Orvelline Bass.json`;
const mdCopy = `${folder}/.vornlabs/chats/Song - Orvelline Bass.md`;

let s: ProjectStandIn;
let running = false;
const keeper = () => new ChatKeeper({ name: "Orvelline Assistant", chatFile: "Orvelline Bass", isRunning: () => running });
const parts = (messages: ChatMessage[]): ChatParts => ({ messages, history: { provider: "anthropic", messages: [] }, cards: {}, cardNotes: {} });
const asked: ChatMessage[] = [{ role: "user", text: "Where is the mud?" }];
const answered: ChatMessage[] = [...asked, { role: "assistant", text: "At 250 Hz on the Pads." }];
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  s = projectStandIn();
  s.location = savedLocation("Song", folder);
  native.standIn = s;
  running = false;
  resetSetLocation();
});
afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("takes the state's chat, marking a step that was running as interrupted", async () => {
    s.chat = JSON.stringify({ v: 1, messages: [...asked, { role: "tool", id: "t", text: "eq", detail: "{}", status: "running" }], history: { provider: "anthropic", messages: [] } });
    s.files.set(jsonCopy, fitChatRecord({ v: 1, ...parts(answered) }));
    const r = await keeper().load();
    expect(r?.messages).toEqual([...asked, { role: "tool", id: "t", text: "eq", detail: "{}", status: "failed", result: interruptedText }]);
  });

  it("falls back on the project copy when the state holds none, locating the set", async () => {
    s.files.set(jsonCopy, fitChatRecord({ v: 1, ...parts(answered) }));
    const r = await keeper().load();
    expect(r?.messages).toEqual(answered);
    expect(s.calls.some((c) => c.action === "locate")).toBe(true);
  });

  it("a chat that does not parse is no chat", async () => {
    s.chat = "{ not json";
    expect(await keeper().load()).toBeNull();
  });

  it("without a folder there is no copy to read", async () => {
    s.location = { ...savedLocation("Untitled", ""), folder: "", unsaved: true, how: "unsaved" };
    expect(await keeper().load()).toBeNull();
    expect(s.calls.filter((c) => c.action === "read")).toEqual([]);
  });
});

describe("saving", () => {
  it("waits for 400 ms of quiet after the last change, never during a turn", async () => {
    await locateSet();
    const k = keeper();
    k.changed(parts(asked), false);
    expect(s.chatSets).toBe(0);
    await k.load();
    k.changed(parts(asked), false);
    await vi.advanceTimersByTimeAsync(300);
    k.changed(parts(answered), false);
    await vi.advanceTimersByTimeAsync(300);
    expect(s.chatSets).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(s.chatSets).toBe(1);
    expect(JSON.parse(s.chat).messages).toEqual(answered);

    // A turn starts: nothing is saved while it runs, even when its wait ends.
    const more: ChatMessage[] = [...answered, { role: "user", text: "And the kick?" }];
    k.changed(parts(more), true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.chatSets).toBe(1);
    k.changed(parts([...more, { role: "assistant", text: "Fine." }]), false);
    running = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.chatSets).toBe(1);
    running = false;
    k.changed(parts([...more, { role: "assistant", text: "Fine." }]), false);
    await vi.advanceTimersByTimeAsync(400);
    expect(s.chatSets).toBe(2);
    // The same chat again stores nothing.
    k.changed(parts([...more, { role: "assistant", text: "Fine." }]), false);
    await vi.advanceTimersByTimeAsync(400);
    expect(s.chatSets).toBe(2);
  });

  it("writes the copies beside the set, and only the state without a folder", async () => {
    const k = keeper();
    await k.load();
    k.changed(parts(answered), false);
    await vi.advanceTimersByTimeAsync(400);
    expect(s.files.get(jsonCopy)).toBe(s.chat);
    expect(s.files.get(mdCopy)).toBe(chatTranscript("Orvelline Assistant", "Song", answered));

    s.files.clear();
    s.location = { ...savedLocation("Untitled", ""), folder: "", unsaved: true, how: "unsaved" };
    await locateSet();
    k.changed(parts([...answered, { role: "user", text: "More?" }]), false);
    await vi.advanceTimersByTimeAsync(400);
    expect(JSON.parse(s.chat).messages).toHaveLength(3);
    expect(s.files.size).toBe(0);
  });

  it("an empty chat at the start stores nothing", async () => {
    const k = keeper();
    await k.load();
    k.changed(parts([]), false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.chatSets).toBe(0);
  });

  it("New chat stores an empty record at once, keeps the copies, and the chat stays empty", async () => {
    const k = keeper();
    await k.load();
    k.changed(parts(answered), false);
    await vi.advanceTimersByTimeAsync(400);
    const copy = s.files.get(jsonCopy);
    k.changed(parts([]), false);
    await flush();
    expect(JSON.parse(s.chat)).toEqual({ v: 1, messages: [], history: { provider: "anthropic", messages: [] }, cards: {}, cardNotes: {} });
    expect(s.files.get(jsonCopy)).toBe(copy);
    // Opened again (the same state, the copy still there): still empty.
    resetSetLocation();
    const again = await keeper().load();
    expect(again?.messages).toEqual([]);
  });
});
