// The chat record's save and load work on the page's thread for a 2 MB chat
// (300 turns, each a question, a tool step and a reply, with the provider's
// history beside them): fitChatRecord trimming it under the 1.5 million
// character limit, and parseChatRecord reading the fitted text back, each
// beside the bare JSON.stringify / JSON.parse of the same record in the same
// run (what any save or load costs at the least). Run by hand from web/:
//
//   npx vite-node --root .. ../bench/chat_storage_bench.ts [rounds]
import { fitChatRecord, parseChatRecord } from "../web/src/assistant/chatStorage";
import { generatedChat } from "../web/src/assistant/testSupport";

const rounds = Number(process.argv[2] ?? 15);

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

const big = generatedChat(300, 3600, "anthropic");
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
