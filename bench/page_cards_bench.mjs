// Page work per frame with the Loudness, Key and Bands cards showing (the
// preview's grid layout, the feeds at their own rates), against the tabs
// layout on the empty Assistant card in the same run; and the relay messages
// per second while a knob is dragged. Run by hand after a page build:
//
//   node bench/page_cards_bench.mjs [built page folder] [chromium] [seconds]
//
// Page work is measured two ways: the time the page's own callbacks take
// (timers, animation frames and the scheduler's message tasks, timed with
// performance.now()), and the main thread's whole task time from the browser
// (Performance.getMetrics: script, style, layout and paint), each divided by
// the meters frames that arrived (one every 33 ms in the preview).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { juceStandIn, startBrowserTest } from "../tests/web/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = process.argv[2] ?? path.resolve(here, "../web/dist");
const seconds = Number(process.argv[4] ?? 10);
const { open, finish } = await startBrowserTest(["", "", dist, process.argv[3] ?? "/usr/bin/chromium"]);

// Times every callback the page hands to the browser's task sources.
function timeCallbacks() {
  const spent = { ms: 0, calls: 0 };
  window.__spent = spent;
  const timed = (fn) =>
    function (...args) {
      const t0 = performance.now();
      try {
        return fn.apply(this, args);
      } finally {
        spent.ms += performance.now() - t0;
        spent.calls += 1;
      }
    };
  const si = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => si(typeof fn === "function" ? timed(fn) : fn, ms, ...rest);
  const st = window.setTimeout;
  window.setTimeout = (fn, ms, ...rest) => st(typeof fn === "function" ? timed(fn) : fn, ms, ...rest);
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (fn) => raf(timed(fn));
  const desc = Object.getOwnPropertyDescriptor(MessagePort.prototype, "onmessage");
  Object.defineProperty(MessagePort.prototype, "onmessage", {
    set(fn) {
      desc.set.call(this, typeof fn === "function" ? timed(fn) : fn);
    },
    get() {
      return desc.get.call(this);
    },
  });
  const ro = window.ResizeObserver;
  if (ro) window.ResizeObserver = class extends ro { constructor(fn) { super(timed(fn)); } };
}

async function measure(query, viewport) {
  const page = await open(query, timeCallbacks, { viewport });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.waitForTimeout(3000); // the history fills a little, the page settles
  const frames = () => page.evaluate(() => JSON.parse(document.getElementById("orv-meters")?.textContent || "{}").frames ?? 0);
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const f0 = await frames();
  const m0 = await metric();
  const s0 = await page.evaluate(() => ({ ...window.__spent }));
  await page.waitForTimeout(seconds * 1000);
  const f1 = await frames();
  const m1 = await metric();
  const s1 = await page.evaluate(() => ({ ...window.__spent }));
  await page.context().close();
  const n = Math.max(1, f1 - f0);
  return {
    query,
    frames: n,
    callbackMsPerFrame: (s1.ms - s0.ms) / n,
    taskMsPerFrame: ((m1.TaskDuration - m0.TaskDuration) * 1000) / n,
    scriptMsPerFrame: ((m1.ScriptDuration - m0.ScriptDuration) * 1000) / n,
    layoutMsPerFrame: (((m1.LayoutDuration - m0.LayoutDuration) + (m1.RecalcStyleDuration - m0.RecalcStyleDuration)) * 1000) / n,
  };
}

async function dragRate(viewport) {
  const slider = (start, end, value) => ({ properties: { start, end, skew: 1, numSteps: 0, interval: 0, parameterIndex: 0 }, value });
  const page = await open("?layout=grid", juceStandIn({ sliders: { "hp.freq": slider(10, 20000, 10) } }), { viewport });
  const knob = page.getByRole("slider", { name: "High-pass" });
  await knob.scrollIntoViewIfNeeded();
  const box = await knob.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.evaluate(() => window.__relaySets.splice(0));
  // A steady drag: a pointer move every 4 ms (a 250 Hz mouse) for 3 s, up and
  // down, sent inside the page so that the test's round trips do not set the
  // pace; the real press holds the pointer capture.
  const { moves, elapsed } = await page.evaluate(
    ([x, y]) =>
      new Promise((resolve) => {
        const knob = document.querySelector('[role=slider][aria-label="High-pass"]');
        const t0 = performance.now();
        let moves = 0;
        const timer = setInterval(() => {
          const t = performance.now() - t0;
          if (t >= 3000) {
            clearInterval(timer);
            resolve({ moves, elapsed: t / 1000 });
            return;
          }
          const clientY = y - 200 * Math.sin((Math.PI * (t % 2000)) / 2000);
          knob.dispatchEvent(new PointerEvent("pointermove", { pointerId: 1, pointerType: "mouse", isPrimary: true, clientX: x, clientY, bubbles: true }));
          moves += 1;
        }, 4);
      }),
    [x, y],
  );
  await page.mouse.up();
  const sets = await page.evaluate(() => window.__relaySets.splice(0));
  await page.context().close();
  const values = sets.filter((s) => s.id === "__juce__sliderhp.freq" && s.eventType === "valueChanged").length;
  return { seconds: elapsed, pointerMoves: moves, movesPerSecond: moves / elapsed, valueMessagesPerSecond: values / elapsed, allMessagesPerSecond: sets.length / elapsed };
}

const viewport = { width: 1180, height: 980 };
try {
  const reference = await measure("?tab=assistant", viewport);
  const cards = await measure("?layout=grid", viewport);
  const single = [];
  for (const tab of ["loudness", "key", "bands", "phase"]) single.push(await measure(`?tab=${tab}`, viewport));
  const drag = await dragRate(viewport);
  const fmt = (r) =>
    `${r.query.padEnd(16)} ${r.frames} frames: callbacks ${r.callbackMsPerFrame.toFixed(3)} ms, main-thread tasks ${r.taskMsPerFrame.toFixed(3)} ms ` +
    `(script ${r.scriptMsPerFrame.toFixed(3)}, style+layout ${r.layoutMsPerFrame.toFixed(3)}) per frame`;
  console.log(fmt(reference));
  console.log(fmt(cards));
  for (const r of single) console.log(fmt(r));
  console.log(`grid with the cards / empty card: callbacks ${(cards.callbackMsPerFrame / reference.callbackMsPerFrame).toFixed(2)}x, tasks ${(cards.taskMsPerFrame / reference.taskMsPerFrame).toFixed(2)}x`);
  console.log(
    `knob drag: ${drag.pointerMoves} pointer moves in ${drag.seconds.toFixed(2)} s (${drag.movesPerSecond.toFixed(1)}/s); ${drag.valueMessagesPerSecond.toFixed(1)} value messages/s on the relay, ${drag.allMessagesPerSecond.toFixed(1)} relay messages/s in all`,
  );
} catch (e) {
  await finish(e);
}
await finish();
