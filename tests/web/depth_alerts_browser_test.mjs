// The depth card (Depth and Returns), the Stage pane and the header's alerts
// in the built page: the preview, and the page with a stand-in for JUCE's
// integration object fed with meters and spectrum events. Screenshots of
// each view and of the open alerts panel go to the screenshot folder.
//
// usage: node depth_alerts_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { juceStandIn, startBrowserTest } from "./harness.mjs";

const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });
const { open, check, finish } = await startBrowserTest();

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const SR = 48000;
const BLOCK = 2048;
const bins = BLOCK / 2 + 1;
const spectrumFrom = (fn, n = bins, block = BLOCK) => Array.from({ length: n }, (_, i) => fn((i * SR) / block));

// A source that reads as close as can be: its energy above 6 kHz, 18 dB of
// crest and both sides equal.
const frontSpectrum = () => {
  const avg = spectrumFrom((f) => (f >= 6000 && f <= 16000 ? -20 : -140));
  return { avg: b64(avg), bins, block: BLOCK, sampleRate: SR, spaceBlock: BLOCK, spaceL: b64(avg), spaceR: b64(avg) };
};
// This track and a reference sharing energy everywhere, Main 3 dB over in the
// low-mids.
const competingSpectrum = () => {
  const ref = spectrumFrom(() => -30);
  const avg = spectrumFrom((f) => (f >= 250 && f < 500 ? -27 : -30));
  return { avg: b64(avg), ref: b64(ref), bins, block: BLOCK, sampleRate: SR, spaceBlock: BLOCK, spaceL: b64(avg), spaceR: b64(avg), spaceRefL: b64(ref), spaceRefR: b64(ref) };
};
const baseMeters = { rmsL: 0.1, rmsR: 0.1, peakL: 0.8, peakR: 0.8, corr: 0.9, matchGain: 1, harshCrest: [0, 0], harshLevel: [-100, -100] };

const emit = (page, id, body) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(body)]);
// Keeps feeding the page (the stores drop nothing, but views only follow new frames).
async function feed(page, meters, spectrum, times = 4) {
  for (let i = 0; i < times; ++i) {
    await emit(page, "orvellineMeters", meters);
    await emit(page, "orvellineSpectrum", spectrum);
    await page.waitForTimeout(80);
  }
}

// Live's answers by action and command, and one log of native calls and relay
// changes in the order they happened.
function liveAndLog(config) {
  window.__log = [];
  const backend = window.__JUCE__.backend;
  const emitEvent = backend.emitEvent.bind(backend);
  backend.emitEvent = (id, payload) => {
    if (id === "__juce__invoke") {
      window.__log.push(`call ${payload.name}`);
      if (payload.name === "orvellineLive") {
        const args = payload.params?.[0] ?? {};
        const answer = args.action === "command" ? config.commands[args.type] : config.status;
        if (answer !== undefined) {
          window.__invoked.push({ name: payload.name, params: payload.params });
          setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result: answer })), 5);
          return;
        }
      }
    } else if (payload?.eventType === "valueChanged") window.__log.push(`set ${id} ${payload.value}`);
    emitEvent(id, payload);
  };
}

const peersAnswer = { self: { id: 1, name: "Orvelline 1", colour: "#00ff00" }, peers: [], refPeer: "" };
const scenarioChoices = ["Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids", "Out of phase stereo", "Too hot", "Far back and dull", "Presence bump", "A minor arpeggio", "Harsh transients", "Quiet, not thin"];
const slider = (start, end, value, parameterIndex) => ({ properties: { start, end, skew: 1, name: "", label: "", numSteps: 1000, interval: 0, parameterIndex }, value });
const standIn = (live = { status: { connected: false }, commands: {} }) => [
  juceStandIn({
    answers: { orvellineGetPeers: peersAnswer, orvellineSimSnapshots: { names: ["Sim ref A", "Sim ref B"] } },
    sliders: { "band.freq": slider(20, 20000, 1000, 3), "band.q": slider(0.3, 20, 1, 4) },
    combos: { simulate: { choices: scenarioChoices, index: 0 }, "band.mode": { choices: ["Off", "Solo", "Boost", "Cut", "Notch"], index: 0 } },
  }),
  live,
];
async function openWith(query, live) {
  const [a, b] = standIn(live);
  const page = await open(query, a);
  await page.evaluate(liveAndLog, b);
  return page;
}
const pillSelector = ".alerts-pill";
const panelSelector = '[role="dialog"][aria-label="Alerts and detection coverage"]';

try {
  // The preview: the pill, its panel, the jump, and each view drawn from
  // the sample frames.
  {
    const page = await open("?layout=tabs&tab=analyser", undefined, { viewport: { width: 1180, height: 980 } });
    await page.waitForFunction(() => /^\d+ alerts?$/.test(document.querySelector(".alerts-pill")?.textContent ?? ""));
    const pill = page.locator(pillSelector);
    const text = await pill.textContent();
    const classes = await pill.getAttribute("class");
    check(/^\d+ alerts?$/.test(text), `the pill counts the preview's alerts (${text})`);
    // The sample meters carry clipped samples: a warning.
    check(classes === "pill alerts-pill pill--on", `a warning lights the pill (${classes})`);
    check((await pill.getAttribute("title")).includes("3 clipped samples since the last reset."), "the pill's title lists the alert texts");
    check((await pill.getAttribute("aria-haspopup")) === "dialog" && (await pill.getAttribute("aria-expanded")) === "false", "the pill announces its dialog");

    await pill.click();
    await page.waitForSelector(panelSelector);
    check((await page.locator(".alerts__row").count()) === 10, "the coverage table has a row per rule");
    check((await page.locator('.alerts__row[data-rule="clips"]').getAttribute("class")).includes("alerts__row--on"), "the clipping rule is firing");
    check((await page.locator('.alerts__row[data-rule="truepeak"] button').getAttribute("title")) === "Full scale by design. Turn your monitors down first.", "the full-scale scenario warns");
    check((await page.locator('.alerts__row[data-rule="mono"] button').textContent()) === "Out of phase stereo", "a rule's button names its scenario");
    await page.screenshot({ path: path.join(shots, "alerts-panel.png") });

    await page.mouse.click(300, 600);
    check((await page.locator(panelSelector).count()) === 0, "a press outside closes the panel");
    await pill.click();
    await page.waitForSelector(panelSelector);
    await page.keyboard.press("Escape");
    check((await page.locator(panelSelector).count()) === 0, "Escape closes the panel");

    await pill.click();
    await page.locator('.alerts__item button[title="Show the panel"]', { hasText: "Loudness, clips" }).click();
    await page.waitForFunction(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === "Loudness");
    check(true, "Show the panel switches to the alert's tab");

    // Depth and Returns.
    await page.locator('[role="tab"]', { hasText: "Depth" }).click();
    await page.waitForSelector(".depth__marker--main");
    check((await page.locator(".cue").count()) === 4, "four cues");
    check(/^Main · (Front|Mid|Back)$/.test(await page.locator(".depth__marker--main").textContent()), "Main's marker reads its place");
    check((await page.locator(".compete__row").count()) > 0, "the preview's peer reference gives competing zones");
    await page.waitForTimeout(300);
    await page.locator(".card--depth").screenshot({ path: path.join(shots, "depth.png") });
    await page.locator('[role="radiogroup"][aria-label="Depth view"] [role="radio"]', { hasText: "Returns" }).click();
    await page.waitForSelector(".landscape__row");
    check((await page.locator(".landscape__palette").textContent()) === "2 shared reverbs, 1 shared delay.", "the sample routing's palette");
    check(await page.evaluate(() => localStorage.getItem("orvelline.depthTab")) === "1", "the depth view is stored");
    await page.locator(".card--depth").screenshot({ path: path.join(shots, "returns.png") });
    await page.reload();
    await page.locator('[role="tab"]', { hasText: "Depth" }).click();
    await page.waitForSelector(".landscape__row");
    check(true, "the stored depth view comes back after a reload");

    // Stage.
    await page.locator('[role="tab"]', { hasText: "Analyser" }).click();
    await page.locator(".toggle", { hasText: "Stage" }).click();
    await page.waitForFunction(() => JSON.parse(document.querySelector(".stage__canvas")?.dataset.sources ?? "[]").length >= 3);
    check((await page.locator(".stage__verdict").textContent()).length > 0, "the stage has a verdict");
    await page.locator(".pane--stage").screenshot({ path: path.join(shots, "stage.png") });
    await page.context().close();
  }

  // A Space alert's jump switches the Space display on again.
  {
    const page = await open("?layout=grid", juceStandIn({}), { viewport: { width: 1400, height: 980 } });
    await page.waitForSelector(".pane--space");
    await page.locator(".card--scope .toggle", { hasText: "Space" }).click();
    await page.waitForFunction(() => document.querySelector(".pane--space") === null);
    // this track and the sidechain both in their lows, at the centre
    const lows = spectrumFrom((f) => (f >= 70 && f <= 130 ? -20 : -140));
    const clash = { avg: b64(lows), ref: b64(lows), bins, block: BLOCK, sampleRate: SR, spaceBlock: BLOCK, spaceL: b64(lows), spaceR: b64(lows), spaceRefL: b64(lows), spaceRefR: b64(lows) };
    await feed(page, { ...baseMeters, refActive: true, refSource: "sidechain", refRms: 0.1, refPeak: 0.5 }, clash);
    await page.waitForFunction(() => /Clash at/.test(document.querySelector(".alerts-pill")?.getAttribute("title") ?? ""));
    await page.locator(pillSelector).click();
    await page.locator('.alerts__item button[title="Show the panel"]', { hasText: "Space, Crowd" }).click();
    await page.waitForSelector(".pane--space");
    check((await page.locator(".pane--spectrum").count()) === 0, "the jump to a switched-off Space display shows it, focused");
    await page.context().close();
  }

  // With the integration object: the envelope scenario, a zone's Cut, the
  // stage's front, and the returns from Live.
  {
    const routing = {
      tracks: [
        { index: 0, kind: "track", name: "Vox", muted: false, sends: [{ index: 0, name: "A Verb", value: 0.3 }, { index: 1, name: "B Echo", value: 0.2 }], devices: [] },
        { index: 1, kind: "track", name: "Gtr", muted: false, sends: [{ index: 1, name: "B Echo", value: 0.4 }], devices: [] },
        { index: 2, kind: "track", name: "Pad", muted: true, sends: [{ index: 0, name: "A Verb", value: 0.5 }], devices: [] },
      ],
      returns: [
        { index: 0, kind: "return", name: "A Verb", muted: false, sends: [], devices: [{ index: 0, name: "Reverb", class_name: "Reverb", kind: "reverb" }] },
        { index: 1, kind: "return", name: "B Echo", muted: false, sends: [{ index: 0, name: "A Verb", value: 0.04 }], devices: [{ index: 0, name: "Echo", class_name: "Echo", kind: "delay" }] },
      ],
      master: null,
    };
    const page = await openWith("?layout=tabs&tab=depth", {
      status: { connected: true, status: "connected" },
      commands: { get_routing: { ok: true, rttMs: 3, error: "", result: routing } },
    });
    await feed(page, { ...baseMeters, refActive: true, refSource: "sidechain", refRms: 0.1, refPeak: 0.5 }, competingSpectrum());
    await page.waitForSelector(".compete__row");
    const top = page.locator(".compete__row").first();
    check((await top.locator(".compete__zone").textContent()) === "Low-mid", "the most shared zone comes first");
    check((await top.locator(".compete__lead").textContent()) === "main +3 dB", "Main 3 dB over reads main +3 dB");
    check((await top.getAttribute("title")) === "Cut Low-mid on this track", "the zone's button says what it cuts");
    await top.click();
    await page.waitForFunction(() => window.__relaySets.some((s) => s.id === "__juce__comboBoxband.mode"));
    const sets = await page.evaluate(() => window.__relaySets);
    const last = (id) => sets.filter((s) => s.id === id && s.eventType === "valueChanged").pop()?.value;
    const centre = Math.sqrt(250 * 500);
    const freq = last("__juce__sliderband.freq");
    const q = last("__juce__sliderband.q");
    // Slider relays send the value in the parameter's units, a combo box its
    // choice over the last index.
    check(Math.abs(freq - centre) < 0.5, `Cut centres the band on the zone (${freq} Hz)`);
    check(Math.abs(q - centre / 250) < 0.01, `Cut's Q spans the zone (${q})`);
    check(last("__juce__comboBoxband.mode") === 3 / 4, "Cut sets the band to Cut");

    await page.locator('[role="radiogroup"][aria-label="Depth view"] [role="radio"]', { hasText: "Returns" }).click();
    await page.waitForSelector(".landscape__row");
    const rows = await page.locator(".landscape__row").allTextContents();
    check(rows.length === 2 && rows[0].includes("A Verb") && rows[0].includes("Vox") && !rows[0].includes("Pad"), `the returns from Live's reply, without the muted sender (${rows[0]})`);
    check((await page.locator(".landscape__note--bad").textContent()).startsWith("Dry delay: B Echo sends into no reverb"), "a delay sending 0.04 to the reverb is dry");

    // The envelope scenario fetches the simulated references first.
    await page.locator(pillSelector).click();
    await page.locator('.alerts__row[data-rule="envelope"] button').click();
    await page.waitForFunction(() => window.__log.some((l) => l.startsWith("set __juce__comboBoxsimulate")));
    const log = await page.evaluate(() => window.__log);
    const fetched = log.indexOf("call orvellineSimSnapshots");
    const started = log.findIndex((l) => l === `set __juce__comboBoxsimulate ${7 / 10}`);
    check(fetched >= 0 && started > fetched, `the envelope button fetches the simulated references before it sets simulate to 7 (${fetched}, ${started})`);
    await page.context().close();
  }

  // The failure line, and a source at the front drawn at the bottom.
  {
    const page = await openWith("?layout=tabs&tab=depth", {
      status: { connected: true, status: "connected" },
      commands: { get_routing: { ok: false, rttMs: 0, error: "Live did not reply in time.", result: null } },
    });
    await page.locator('[role="radiogroup"][aria-label="Depth view"] [role="radio"]', { hasText: "Returns" }).click();
    await page.waitForSelector(".landscape__note--bad");
    check((await page.locator(".landscape__note--bad").textContent()) === "Live did not answer.", "a failed routing read says Live did not answer");

    await page.locator('[role="tab"]', { hasText: "Analyser" }).click();
    await page.locator(".toggle", { hasText: "Stage" }).click();
    await page.waitForSelector(".stage__canvas");
    await feed(page, { ...baseMeters, peakL: 0.8, rmsL: 0.1, rmsR: 0.1 }, frontSpectrum());
    await page.waitForFunction(() => (document.querySelector(".stage__canvas")?.dataset.sources ?? "").includes("Orvelline 1"));
    const probe = await page.evaluate(() => {
      const c = document.querySelector(".stage__canvas");
      const [s] = JSON.parse(c.dataset.sources);
      const box = c.getBoundingClientRect();
      const ratio = c.width / box.width;
      const plotBottom = box.height - 18;
      const ctx = c.getContext("2d");
      const at = (x, y) => Array.from(ctx.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data);
      return { s, plotBottom, below: at(s.x, s.y - 4), above: at(s.x, 20) };
    });
    check(probe.s.y === Math.round(probe.plotBottom), `a source at depth 1 sits on the plot's bottom (${probe.s.y} vs ${probe.plotBottom})`);
    const green = ([r, g, b]) => g > 100 && g > r + 40 && g > b + 40;
    check(green(probe.below) && !green(probe.above), `its green circle is drawn there and not at the top (${probe.below} / ${probe.above})`);

    // Hold keeps the sources it had; released, the stage follows a source that
    // now reads as far back (all its energy low, little crest).
    const placed = () => page.evaluate(() => JSON.parse(document.querySelector(".stage__canvas").dataset.sources)[0]);
    await page.locator(".card--scope .toggle", { hasText: "Hold" }).click();
    const backSpectrum = () => {
      const avg = spectrumFrom((f) => (f >= 40 && f <= 200 ? -20 : -140));
      return { avg: b64(avg), bins, block: BLOCK, sampleRate: SR, spaceBlock: BLOCK, spaceL: b64(avg), spaceR: b64(avg.map((v) => v - 12)) };
    };
    const backMeters = { ...baseMeters, peakL: 0.15, peakR: 0.15 };
    await feed(page, backMeters, backSpectrum());
    check((await placed()).y === probe.s.y, "while held the stage keeps the source where it was");
    await page.locator(".card--scope .toggle", { hasText: "Held" }).click();
    await feed(page, backMeters, backSpectrum());
    check((await placed()).y < probe.s.y - 50, `released, it follows the source back (${(await placed()).y})`);
    await page.context().close();
  }
} catch (e) {
  await finish(e);
}
await finish();
