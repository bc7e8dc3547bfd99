// Assistant turns from the built page in chromium. The page's turn check is
// loaded as the editor's test probe loads it; a turn to each provider's public
// endpoint is routed to the fake provider server (the page reaches nothing
// else), and one more goes to the fake directly, across origins, so the
// browser's CORS preflight and the fake's answer to it are exercised too.
//
// usage: assistant_browser_test.mjs <built page folder> [chromium]
import { anthropicReply, openaiReply, startFakeProvider } from "../assistant/fake_provider.mjs";
import { juceStandInWith, startBrowserTest } from "./harness.mjs";

const key = "sk-browser-test-0123456789";
const t = await startBrowserTest();
const fake = await startFakeProvider();
try {
  const routed = [];
  const withProbe = juceStandInWith({}, [
    () => {
      window.__JUCE__.initialisationData.orvellineProbe = [true];
    },
    null,
  ]);
  let page = await t.open("", withProbe);
  const foreign = [];
  const watch = (p) =>
    p.on("request", (r) => {
      const host = new URL(r.url()).host;
      if (![new URL(t.origin).host, new URL(fake.url).host, "api.anthropic.com", "api.openai.com"].includes(host)) foreign.push(r.url());
    });
  watch(page);
  for (const vendor of ["https://api.anthropic.com/**", "https://api.openai.com/**"])
    await page.route(vendor, async (route) => {
      const url = new URL(route.request().url());
      routed.push(`${route.request().method()} ${url.host}${url.pathname}`);
      const response = await route.fetch({ url: `${fake.url}${url.pathname}${url.search}` });
      await route.fulfill({ response });
    });
  await page.waitForFunction(() => window.orvellineTurnProbe !== undefined, null, { timeout: 10000 });

  const turn = async (request) => {
    await page.evaluate((r) => window.orvellineTurnProbe.send(r), request);
    await page.waitForFunction(() => JSON.parse(window.orvellineTurnProbe.read())?.running === false, null, { timeout: 20000 });
    return JSON.parse(await page.evaluate(() => window.orvellineTurnProbe.read()));
  };
  const reply = (state) => state.messages.filter((m) => m.role === "assistant").map((m) => m.text);

  fake.queue("messages", anthropicReply({ text: "The Pads pile up at 250 Hz." }));
  const claude = await turn({ provider: "anthropic", text: "Where's the mud?", key });
  t.check(claude.error === null, `the Anthropic turn succeeded (${JSON.stringify(claude.error)})`);
  t.check(reply(claude).join() === "The Pads pile up at 250 Hz.", `its reply is shown (${reply(claude)})`);
  t.check(/^Claude Opus 5\.5 · .+ · 10 in \/ 5 out$/.test(claude.messages.at(-1).meta ?? ""), `with the meta line (${claude.messages.at(-1).meta})`);
  t.check(routed.includes("POST api.anthropic.com/v1/messages"), `it went to Anthropic's public endpoint (${routed})`);
  const sent = fake.calls("messages")[0];
  t.check(sent?.headers["x-api-key"] === key && sent?.headers["anthropic-dangerous-direct-browser-access"] === "true", "with the key, as a browser client");
  t.check(/^You are the Orvelline Assistant/.test(sent?.body.system) && /Live: Not connected/.test(sent?.body.system), "with the instructions and the context");
  t.check(claude.history.provider === "anthropic" && claude.history.messages.length === 2, "the history holds the turn");

  fake.queue("chat", openaiReply({ text: "Kick and bass clash at 60 Hz." }));
  const gpt = await turn({ provider: "openai", text: "Is the kick fighting the bass?", key });
  t.check(gpt.error === null && reply(gpt).join() === "Kick and bass clash at 60 Hz.", `the OpenAI turn's reply is shown (${JSON.stringify(gpt.error ?? reply(gpt))})`);
  t.check(routed.includes("POST api.openai.com/v1/chat/completions"), `it went to OpenAI's public endpoint (${routed})`);
  t.check(fake.calls("chat")[0]?.headers.authorization === `Bearer ${key}`, "with the key as a bearer token");

  // Straight to the fake: another origin, so the browser asks first (in a page
  // without routes, whose preflights Playwright would answer itself).
  page = await t.open("", withProbe);
  watch(page);
  await page.waitForFunction(() => window.orvellineTurnProbe !== undefined, null, { timeout: 10000 });
  for (const [provider, api, reply_] of [
    ["anthropic", "messages", anthropicReply({ text: "Straight." })],
    ["openai", "chat", openaiReply({ text: "Straight." })],
  ]) {
    fake.queue(api, reply_);
    const state = await turn({ provider, text: "Hello", key, baseURL: fake.url });
    const path = api === "messages" ? "/v1/messages" : "/v1/chat/completions";
    const preflight = fake.requests.find((r) => r.method === "OPTIONS" && r.path === path);
    t.check(state.error === null && reply(state).join() === "Straight.", `${provider} across origins gets through (${JSON.stringify(state.error)})`);
    t.check(preflight?.headers.origin === t.origin, `${provider}'s preflight came from the page's origin (${preflight?.headers.origin})`);
  }
  t.check(foreign.length === 0, `the page reached nothing else (${foreign})`);
  await fake.close();
  await t.finish();
} catch (e) {
  await fake.close();
  await t.finish(e);
}
