// The chat as it is stored: the record kept in the processor state through
// "vornChat" (so it travels with the Live set), and its copies in the set's
// project folder (the same JSON, and a readable transcript).
//
// ChatRecord         {v: 1, messages, history, cards, cardNotes}; cards maps
//                    a change record's id to its current state (the record,
//                    or null once undone), cardNotes to the text an undo
//                    reported.
// loadChatText()     the stored text, "" without the native side or on any
//                    failure. saveChatText(text) stores it (failures ignored).
// fitChatRecord(r)   the record's JSON, trimmed under 1,500,000 characters:
//                    up to 40 passes, each dropping the oldest fifth of the
//                    messages (at least one, never the newest) and of a web
//                    provider's history (which then starts at a user's own
//                    message); a subscription history is never trimmed. The
//                    text may stay over the limit.
// parseChatRecord(t) the record, or null unless it is one (v 1, a messages
//                    list, a history); steps still running when it was saved
//                    read as failed, "Interrupted: the window was closed.".
// chatTranscript(name, setName, messages)  the Markdown transcript.
// chatFiles(setName, chatFile)  the copies' names in the project folder:
//                    chats/<set> - <chat>.json and .md.
import { callNative, hasBackend } from "../backend/bridge";
import { splitNextLine } from "./nextLine";
import { safeFileName } from "./project";
import { isObject, type ChangeRecord, type ChatMessage, type ProviderHistory, type ToolStatus } from "./types";

export interface ChatRecord {
  v: 1;
  messages: ChatMessage[];
  history: ProviderHistory;
  cards: Record<string, ChangeRecord | null>;
  cardNotes: Record<string, string>;
}

export const chatSizeLimit = 1_500_000;
export const fitPasses = 40;
export const interruptedText = "Interrupted: the window was closed.";
export const transcriptResultLength = 160;

export async function loadChatText(): Promise<string> {
  if (!hasBackend()) return "";
  try {
    const text = await callNative("vornChat", { action: "get" });
    return typeof text === "string" ? text : "";
  } catch {
    return "";
  }
}

export async function saveChatText(text: string): Promise<void> {
  if (!hasBackend()) return;
  try {
    await callNative("vornChat", { action: "set", text });
  } catch {
    // The state keeps what it had; the next save tries again.
  }
}

// The index of a web provider's history to keep from: the first user's own
// message (plain text, not tool results) at or after the oldest fifth, above
// 0; -1 for none.
function historyStart(messages: readonly { role: string; content?: unknown }[]): number {
  for (let i = Math.max(1, Math.floor(messages.length / 5)); i < messages.length; ++i)
    if (messages[i].role === "user" && typeof messages[i].content === "string") return i;
  return -1;
}

export function fitChatRecord(record: ChatRecord): string {
  let fitted = record;
  let text = JSON.stringify(fitted);
  for (let pass = 0; pass < fitPasses && text.length > chatSizeLimit; ++pass) {
    const count = fitted.messages.length;
    // The newest message never goes: the record stays over the limit instead.
    if (count <= 1) break;
    const messages = fitted.messages.slice(Math.max(1, Math.floor(count / 5)));
    let history = fitted.history;
    if (history.provider !== "subscription" && history.messages.length > 0) {
      const from = historyStart(history.messages);
      history = { ...history, messages: from < 0 ? [] : history.messages.slice(from) } as ProviderHistory;
    }
    fitted = { ...fitted, messages, history };
    text = JSON.stringify(fitted);
  }
  return text;
}

const statuses: readonly string[] = ["running", "done", "failed"] satisfies ToolStatus[];
const isText = (v: unknown): v is string => typeof v === "string";

function isHistory(v: unknown): v is ProviderHistory {
  if (!isObject(v)) return false;
  if (v.provider === "subscription") return isText(v.session);
  return (v.provider === "anthropic" || v.provider === "openai") && Array.isArray(v.messages) && v.messages.every((m) => isObject(m) && isText(m.role));
}

// One saved message in the shape the chat panel draws, or null.
function toMessage(m: unknown): ChatMessage | null {
  if (!isObject(m) || !isText(m.text)) return null;
  if (m.role === "user") return { role: "user", text: m.text };
  if (m.role === "assistant") return isText(m.meta) ? { role: "assistant", text: m.text, meta: m.meta } : { role: "assistant", text: m.text };
  if (m.role !== "tool" || !isText(m.id) || !isText(m.status) || !statuses.includes(m.status)) return null;
  const step = { ...m, role: "tool", detail: isText(m.detail) ? m.detail : "" } as ChatMessage & { role: "tool" };
  return step.status === "running" ? { ...step, status: "failed", result: interruptedText } : step;
}

export function parseChatRecord(text: string): ChatRecord | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.v !== 1 || !Array.isArray(value.messages) || !isHistory(value.history)) return null;
  const messages = value.messages.map(toMessage).filter((m): m is ChatMessage => m !== null);
  const cards: Record<string, ChangeRecord | null> = {};
  if (isObject(value.cards))
    for (const [id, state] of Object.entries(value.cards)) if (state === null || (isObject(state) && isText(state.id))) cards[id] = state as ChangeRecord | null;
  const cardNotes: Record<string, string> = {};
  if (isObject(value.cardNotes)) for (const [id, note] of Object.entries(value.cardNotes)) if (isText(note)) cardNotes[id] = note;
  return { v: 1, messages, history: value.history, cards, cardNotes };
}

export function chatTranscript(name: string, setName: string, messages: readonly ChatMessage[]): string {
  const lines = [`# ${name}: ${setName}`, ""];
  for (const m of messages) {
    if (m.role === "user") lines.push(`**You:** ${m.text}`, "");
    else if (m.role === "assistant") lines.push(`**${name}:** ${splitNextLine(m.text).body}`, "");
    else if (m.status === "failed") lines.push(`- ✗ ${m.text}${m.result ? `: ${[...m.result].slice(0, transcriptResultLength).join("")}` : ""}`);
    else lines.push(`- ✓ ${m.text}`);
  }
  return lines.join("\n") + "\n";
}

export function chatFiles(setName: string, chatFile: string): { json: string; md: string } {
  const stem = `chats/${safeFileName(setName)} - ${safeFileName(chatFile)}`;
  return { json: `${stem}.json`, md: `${stem}.md` };
}
