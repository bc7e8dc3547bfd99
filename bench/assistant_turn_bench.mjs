// The page's cost of one assistant turn that grows to the full 24 requests,
// each answered at once by the fake provider server with a tool call whose
// result is 12,000 characters, for each web provider; beside it, in the same
// page, serialising each of those 24 request bodies alone. Run by hand after a
// page build:
//
//   node bench/assistant_turn_bench.mjs [built page folder] [chromium] [rounds]
//
// Page time is the main thread's whole task time over the turn (the browser's
// Performance.getMetrics TaskDuration: script, parsing, garbage collection),
// per request; wall time per request is printed beside it, and so is the
// page time of posting the same 24 bodies with a bare fetch (the least that
// sending the history costs).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { anthropicReply, openaiReply, startFakeProvider } from "../tests/assistant/fake_provider.mjs";
import { juceStandInWith, startBrowserTest } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = process.argv[2] ?? path.resolve(here, "../web/dist");
const rounds = Number(process.argv[4] ?? 3);
const { open, finish } = await startBrowserTest(["", "", dist, process.argv[3] ?? "/usr/bin/chromium"]);
const fake = await startFakeProvider();
const requests = 24;
// A string of 11,998 characters is 12,000 as JSON: the most the model sees uncut.
const chars = 11998;

const page = await open(
  "",
  juceStandInWith({}, [
    () => {
      window.__JUCE__.initialisationData.orvellineProbe = [true];
    },
    null,
  ]),
);
await page.waitForFunction(() => window.orvellineTurnProbe !== undefined);
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;

async function oneTurn(provider) {
  const api = provider === "anthropic" ? "messages" : "chat";
  for (let i = 1; i < requests; ++i)
    fake.queue(api, provider === "anthropic" ? anthropicReply({ tools: [{ name: "song_pass" }] }) : openaiReply({ tools: [{ name: "song_pass" }] }));
  fake.queue(api, provider === "anthropic" ? anthropicReply({ text: "Done." }) : openaiReply({ text: "Done." }));
  const before = await taskSeconds();
  const t0 = performance.now();
  await page.evaluate((r) => window.orvellineTurnProbe.send(r), { provider, text: "Go", key: "sk-bench-0123456789abcdef", baseURL: fake.url, tool: { name: "song_pass", chars } });
  await page.waitForFunction(() => !window.orvellineTurnProbe.running(), null, { polling: 5, timeout: 60000 });
  const wall = performance.now() - t0;
  const task = (await taskSeconds()) - before;
  const sent = fake.calls(api).length;
  // The very bodies the fake received, serialised alone in the page.
  const bodies = fake.calls(api).map((c) => c.body);
  const serialise = await page.evaluate((list) => {
    const repeats = 5;
    let ms = 0;
    for (let r = 0; r < repeats; ++r) {
      const t = performance.now();
      for (const body of list) JSON.stringify(body);
      ms += performance.now() - t;
    }
    const s = JSON.parse(window.orvellineTurnProbe.read());
    return { ms: ms / repeats, lastBody: JSON.stringify(list[list.length - 1]).length, error: s.error };
  }, bodies);
  // The same bodies posted by a bare fetch, one after the other: what sending
  // that history costs the page at the least.
  fake.reset();
  await page.evaluate((list) => void (window.__benchBodies = list), bodies);
  const bareBefore = await taskSeconds();
  await page.evaluate(
    async ({ url, path, headers }) => {
      for (const body of window.__benchBodies) await (await fetch(url + path, { method: "POST", headers, body: JSON.stringify(body) })).text();
    },
    {
      url: fake.url,
      path: provider === "anthropic" ? "/v1/messages" : "/v1/chat/completions",
      headers:
        provider === "anthropic"
          ? { "content-type": "application/json", "x-api-key": "sk-bench-0123456789abcdef", "anthropic-version": "2023-06-01" }
          : { "content-type": "application/json", authorization: "Bearer sk-bench-0123456789abcdef" },
    },
  );
  const bare = ((await taskSeconds()) - bareBefore) * 1000;
  fake.reset();
  return { sent, wall, task: task * 1000, bare, serialise: serialise.ms, lastBody: serialise.lastBody, error: serialise.error };
}

try {
  for (const provider of ["anthropic", "openai"]) {
    await oneTurn(provider); // warm-up
    const runs = [];
    for (let r = 0; r < rounds; ++r) runs.push(await oneTurn(provider));
    const mid = (key) => runs.map((x) => x[key]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
    const perRequest = mid("task") / requests;
    const serialisePerRequest = mid("serialise") / requests;
    console.log(
      `${provider}: ${runs[0].sent} requests, history ${(runs[0].lastBody / 1000).toFixed(0)} kB at the end${runs[0].error ? `, error ${JSON.stringify(runs[0].error)}` : ""}\n` +
        `  page time per request ${perRequest.toFixed(2)} ms (wall ${(mid("wall") / requests).toFixed(2)} ms)\n` +
        `  serialising that request's body alone ${serialisePerRequest.toFixed(3)} ms: ratio ${(perRequest / serialisePerRequest).toFixed(1)}\n` +
        `  posting that body with a bare fetch ${(mid("bare") / requests).toFixed(2)} ms: ratio ${(perRequest / (mid("bare") / requests)).toFixed(2)}`,
    );
  }
} finally {
  await fake.close();
  await finish();
}
