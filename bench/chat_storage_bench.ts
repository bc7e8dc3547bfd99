// The chat record's save and load work on the page's thread for a 2 MB chat
// (300 turns, each a question, a tool step and a reply, with the provider's
// history beside them): fitChatRecord trimming it under the 1.5 million
// character limit, and parseChatRecord reading the fitted text back, each
// beside the bare JSON.stringify / JSON.parse of the same record in the same
// run (what any save or load costs at the least). Run by hand from web/:
//
//   npx vite-node --root .. ../bench/chat_storage_bench.ts [rounds]
import { fitChatRecord, parseChatRecord, type ChatRecord } from "../web/src/assistant/chatStorage";
import type { AnthropicMessage, ChatMessage } from "../web/src/assistant/types";

const rounds = Number(process.argv[2] ?? 15);

function record(turns: number, size: number): ChatRecord {
  const messages: ChatMessage[] = [];
  const history: AnthropicMessage[] = [];
  const pad = (i: number, what: string) => `${what} ${i} `.padEnd(size / 3, "x");
  for (let i = 0; i < turns; ++i) {
    messages.push({ role: "user", text: pad(i, "ask") });
    messages.push({ role: "tool", id: `t${i}`, text: "mix_check", detail: "{}", status: "done", ms: 120, result: pad(i, "result") });
    messages.push({ role: "assistant", text: pad(i, "reply"), meta: "Claude Opus 5.5 · 2.4s · 1.2k in / 80 out" });
    history.push(
      { role: "user", content: pad(i, "ask") },
      { role: "assistant", content: [{ type: "tool_use", id: `t${i}`, name: "mix_check", input: {} }] },
      { role: "user", content: [{ type: "tool_result", tool_use_id: `t${i}`, content: pad(i, "result") }] },
      { role: "assistant", content: [{ type: "text", text: pad(i, "reply") }] },
    );
  }
  return { v: 1, messages, history: { provider: "anthropic", messages: history }, cards: {}, cardNotes: {} };
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time(fn: () => unknown): number[] {
  const out: number[] = [];
  for (let i = 0; i < rounds; ++i) {
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return out;
}

const big = record(300, 3600);
const fitted = fitChatRecord(big);
console.log(`record ${(JSON.stringify(big).length / 1e6).toFixed(2)} M characters, fitted to ${(fitted.length / 1e6).toFixed(2)} M`);
const fit = median(time(() => fitChatRecord(big)));
const stringify = median(time(() => JSON.stringify(big)));
const parse = median(time(() => parseChatRecord(fitted)));
const bareParse = median(time(() => JSON.parse(fitted)));
const row = (name: string, ms: number) => console.log(`${name.padEnd(44)} ${ms.toFixed(1).padStart(8)} ms`);
row("fitChatRecord (2 MB → under 1.5 M)", fit);
row("JSON.stringify of the same record", stringify);
console.log(`${"  ratio".padEnd(44)} ${(fit / stringify).toFixed(2).padStart(8)}`);
row("parseChatRecord of the fitted text", parse);
row("JSON.parse of the same text", bareParse);
console.log(`${"  ratio".padEnd(44)} ${(parse / bareParse).toFixed(2).padStart(8)}`);
