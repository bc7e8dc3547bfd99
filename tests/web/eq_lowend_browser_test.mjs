// The Depth card's EQ view and the Phase card's low-end panel in the built
// page, with a stand-in for JUCE's integration object that answers
// "orvellineLive" like a small Live set (and the experiments like the
// plug-in) and records every call. Screenshots of the EQ view and the low-end
// panel go to the screenshot folder.
//
// usage: node eq_lowend_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { here, juceStandIn, startBrowserTest } from "./harness.mjs";

const shots = path.resolve(process.argv[4] ?? path.resolve(here, "../../build/page-shots"));
await mkdir(shots, { recursive: true });
const { open, check, finish } = await startBrowserTest();

// The Live set and the plug-in's experiments, answered in the page. Every
// orvellineLive call goes into window.__live; window.__set is the set's state
// (tests change it to play the user in Live).
function liveSet(config) {
  const d = (index, name, kind = "", active = true, orvelline = false) => ({ index, name, class_name: name, kind, active, orvelline });
  const set = {
    connected: true,
    tracks: [
      { index: 0, name: "Kick", devices: [d(0, "Drum Rack"), d(1, "Orvelline", "", true, true)] },
      { index: 1, name: "Bass", devices: [d(0, "Operator"), d(1, "Saturator"), d(2, "Compressor", "", false), d(3, "Orvelline", "", true, true), d(4, "Utility")] },
      { index: 2, name: "Pads", devices: [d(0, "Wavetable")] },
      { index: 3, name: "Vocal", devices: [d(0, "EQ Eight")] },
      { index: 4, name: "BD Loop", devices: [d(0, "EQ Eight")] },
    ],
    trackEqs: {
      3: [{ index: 0, name: "EQ Eight", active: true, bands: [{ band: 1, on: true, type: "Low Cut 12", hz: 110, gain: 0 }] }],
      4: [{ index: 0, name: "EQ Eight", active: true, bands: [{ band: 1, on: true, type: "Low Cut 48", hz: 35, gain: 0 }] }],
    },
    returns: [
      { index: 0, name: "A Plate", devices: [d(0, "Reverb", "reverb")], eqs: [] },
      {
        index: 1,
        name: "B Room",
        devices: [d(0, "Hybrid Reverb", "reverb"), d(1, "EQ Eight")],
        eqs: [{ index: 1, name: "EQ Eight", active: true, bands: [{ band: 1, on: true, type: "Low Cut 48", hz: 250, gain: 0 }, { band: 8, on: true, type: "High Cut 12", hz: 9000, gain: 0 }] }],
      },
      { index: 2, name: "C Slap", devices: [d(0, "Echo", "delay"), d(1, "EQ Eight")], eqs: [{ index: 1, name: "EQ Eight", active: false, bands: [] }] },
    ],
    master: { index: -1, name: "Main", devices: [d(0, "Limiter")] },
    experiments: [],
    experimentMs: 600,
    loadMs: 400,
  };
  window.__set = set;
  window.__live = [];
  const filterTypes = ["Low Cut 48", "Low Cut 12", "Low Shelf", "Bell", "Notch", "High Shelf", "High Cut 12", "High Cut 48"];
  const eqParameters = () => {
    const out = [{ index: 0, name: "Device On", value: 1, min: 0, max: 1, items: [] }];
    for (let n = 1; n <= 8; ++n)
      for (const [name, items, max] of [["Filter On A", ["Off", "On"], 1], ["Filter Type A", filterTypes, 7], ["Frequency A", [], 1], ["Gain A", [], 15]])
        out.push({ index: out.length, name: `${n} ${name}`, value: 0, min: name === "Gain A" ? -15 : 0, max, quantized: items.length > 0, display: "", items });
    return out;
  };
  const status = () => ({
    connected: set.connected,
    status: set.connected ? "connected" : "disconnected",
    liveVersion: "12.1.5",
    remoteVersion: "0.11.0",
    bundledVersion: "0.11.0",
    installedVersion: "0.11.0",
    installed: true,
    scriptDir: "/x",
    defaultScriptDir: "/x",
    lastError: "",
    port: 9878,
    platform: "windows",
  });
  const ok = (result) => ({ ok: true, rttMs: 2, error: "", result });
  const trackOf = (i) => (i === -1 ? set.master : set.tracks.find((t) => t.index === i));
  const commands = {
    get_eq_audit: () =>
      ok({
        tracks: set.tracks.map((t) => ({ index: t.index, kind: "track", name: t.name, devices: t.devices, eqs: set.trackEqs[t.index] ?? [] })),
        returns: set.returns.map((r) => ({ index: r.index, kind: "return", name: r.name, devices: r.devices, eqs: r.eqs })),
      }),
    get_tracks: () => ok({ tracks: set.tracks, returns: [], master: set.master }),
    load_device: (p) => {
      const r = set.returns[p.return_index];
      const at = p.before_device_index;
      r.devices.splice(at, 0, d(at, "EQ Eight"));
      r.devices.forEach((x, i) => (x.index = i));
      r.eqs = [{ index: at, name: "EQ Eight", active: true, bands: [] }];
      return ok({ device_index: at });
    },
    get_device_parameters: () => ok({ parameters: eqParameters() }),
    set_device_parameter: (p) => {
      const r = set.returns[p.return_index];
      const eq = r?.eqs.find((e) => e.index === p.device_index);
      const name = eqParameters()[p.parameter].name;
      const [band, what] = [Number(name[0]), name.slice(2)];
      if (eq !== undefined) {
        let b = eq.bands.find((x) => x.band === band);
        if (b === undefined) eq.bands.push((b = { band, on: false, type: "Bell", hz: 1000, gain: 0 }));
        if (what === "Filter On A") b.on = p.value > 0.5;
        if (what === "Filter Type A") b.type = filterTypes[p.value];
        if (what === "Frequency A") b.hz = p.target_display;
        if (what === "Gain A") b.gain = p.value;
      }
      return ok({ display: String(p.target_display ?? p.value) });
    },
    set_devices_enabled: (p) => {
      const t = trackOf(p.track_index);
      const previous = [];
      for (const i of p.devices) {
        const dev = t.devices[i];
        previous.push({ index: i, enabled: dev.active });
        dev.active = p.enabled;
      }
      return ok({ track: t.name, enabled: p.enabled, previous });
    },
  };
  const backend = window.__JUCE__.backend;
  const emitEvent = backend.emitEvent.bind(backend);
  backend.emitEvent = (id, payload) => {
    if (id !== "__juce__invoke" || payload.name !== "orvellineLive") return emitEvent(id, payload);
    const args = payload.params?.[0] ?? {};
    window.__live.push(JSON.parse(JSON.stringify(args)));
    const reply = (result, ms = 5) =>
      setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result })), ms);
    if (args.action === "status" || args.action === "ping") return reply(status());
    if (args.action === "command") {
      const run = commands[args.type];
      const ms = args.type === "load_device" ? set.loadMs : 5;
      return reply(run === undefined ? { ok: false, rttMs: 0, error: `Unknown command: ${args.type}`, result: null } : run(args.params ?? {}), ms);
    }
    if (args.action === "experiment") return reply(set.experiments.shift(), set.experimentMs);
    if (args.action === "experimentResolve")
      return reply({ phase: "idle", ok: true, kind: "", hz: 0, before: 0, after: 0, delta: 0, beforeBands: [], afterBands: [], detail: args.keep ? "" : config.putBackDetail, error: "" });
    reply(`Unknown action: ${args.action}`);
  };
}

const peersAnswer = (name) => ({ self: { id: 1, name, colour: "#00ff00" }, peers: [{ id: 2, name: "Kick", colour: "#ff0000" }], refPeer: "Kick" });
function standIn(selfName) {
  const [fn, config] = juceStandIn({ answers: { orvellineGetPeers: peersAnswer(selfName) } });
  return `(${fn})(${JSON.stringify(config)});\n(${liveSet})(${JSON.stringify({ putBackDetail: "Polarity put back." })});`;
}

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
const SR = 48000;
const BLOCK = 2048;
const bins = BLOCK / 2 + 1;
// A spectrum at -40 dB, the bass zone (60-250 Hz) raised by bassDb.
const spectrum = (bassDb = 0) => {
  const avg = Array.from({ length: bins }, (_, i) => {
    const f = (i * SR) / BLOCK;
    return f >= 60 && f < 250 ? -40 + bassDb : -40;
  });
  return { avg: b64(avg), bins, block: BLOCK, sampleRate: SR, spaceBlock: BLOCK, spaceL: b64(avg), spaceR: b64(avg) };
};
const emit = (page, id, body) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(body)]);
const live = (page) => page.evaluate(() => window.__live);
const traces = (page) => page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineDebug").map((c) => c.params[0].line));
const textOf = (page, selector) => page.locator(selector).first().textContent();

try {
  // The preview: the sample set's audit and the sample frames' low end.
  {
    const page = await open("?layout=tabs&tab=depth", undefined, { viewport: { width: 1180, height: 980 } });
    await page.evaluate(() => localStorage.setItem("orvelline.depthTab", "2"));
    await page.reload();
    await page.waitForSelector(".eqadvice .landscape__row");
    const rows = await page.locator(".eqadvice .landscape__row").allTextContents();
    check(
      JSON.stringify(rows) ===
        JSON.stringify(["reverbA Plateno EQ on the returnAdd EQ", "reverbB RoomEQ'd, low cut 250 Hz, high cut 9.0 kHz", "delayC Slapno EQ on the returnAdd EQ"]),
      `the preview audits its sample set (${JSON.stringify(rows)})`,
    );
    const bypassButton = page.locator(".eqadvice__bypass button");
    check(
      (await bypassButton.isDisabled()) && (await bypassButton.getAttribute("title")) === "Name this instance after its Live track first.",
      "without an instance name the bypass waits for one",
    );
    await page.locator(".card--depth").screenshot({ path: path.join(shots, "eq-view-preview.png") });
    await page.locator('[role="tab"]', { hasText: "Phase" }).click();
    await page.waitForSelector(".lowend__verdict");
    check((await textOf(page, ".lowend__value")).endsWith(" dB vs power add"), "the preview's frames feed the low-end panel");
    await page.locator(".card--phase").screenshot({ path: path.join(shots, "lowend-preview.png") });
    await page.context().close();
  }

  // The EQ view: the audit, Add EQ with its exact calls, a bypass kept and one
  // put back, and the view gone when Live disconnects.
  {
    const page = await open("?layout=grid", standIn("Bass"), { viewport: { width: 1400, height: 1100 } });
    await page.evaluate(() => localStorage.setItem("orvelline.depthTab", "2"));
    await page.reload();
    await page.waitForSelector(".eqadvice .landscape__row");
    const audits = async () => (await live(page)).filter((c) => c.type === "get_eq_audit").length;
    check(
      (await textOf(page, ".eqadvice > .landscape__note")) ===
        "High-pass on 2 of 5 tracks: Vocal 110 Hz and BD Loop 35 Hz. On BD Loop a low shelf does the same job without the phase shift above the cut.",
      "the high-pass sentence names the low source",
    );
    const rows = await page.locator(".eqadvice .landscape__row").allTextContents();
    check(
      JSON.stringify(rows) ===
        JSON.stringify([
          "reverbA Plateno EQ on the returnAdd EQ",
          "reverbB RoomEQ'd, low cut 250 Hz, high cut 9.0 kHz",
          "delayC Slapno EQ on the returnAdd EQ",
        ]),
      `one row per return; a switched-off EQ counts as none (${JSON.stringify(rows)})`,
    );
    check((await page.locator(".eqadvice .landscape__kind--delay").count()) === 1, "the kind badge carries its modifier");
    check(
      (await page.locator(".eqadvice .landscape__note--bad").textContent()).startsWith("Reverb picks up everything"),
      "returns without EQ get the bad note",
    );
    check(
      (await page.locator(".eqadvice button", { hasText: "Add EQ" }).first().getAttribute("title")) ===
        "Load an EQ Eight after the effect: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz",
      "Add EQ's title",
    );
    check((await audits()) >= 1, "the audit runs at once");

    // Add EQ on A Plate: the load right after the effect, then each band by name.
    const before = (await live(page)).length;
    await page.locator(".eqadvice .landscape__row", { hasText: "A Plate" }).locator("button").click();
    const during = await page.locator(".eqadvice .landscape__row button").evaluateAll((bs) => bs.map((b) => `${b.textContent}:${b.disabled}`));
    check(JSON.stringify(during) === JSON.stringify(["Adding…:true", "Add EQ:true"]), `while one return gets its EQ every Add EQ waits (${JSON.stringify(during)})`);
    await page.waitForSelector(".eqadvice__message");
    await page.waitForFunction(() => [...document.querySelectorAll(".eqadvice .landscape__row")][0]?.textContent.includes("EQ'd"));
    // From the load on (a poll's audit may have gone out just before it).
    const sequence = (await live(page)).slice(before).filter((c) => c.action === "command").map((c) => [c.type, c.params]);
    const at = { return_index: 0, device_index: 1 };
    const set = (band, k, value, display) => ["set_device_parameter", { ...at, parameter: 1 + (band - 1) * 4 + k, value, ...(display === undefined ? {} : { target_display: display }) }];
    const expected = [
      ["load_device", { return_index: 0, name: "EQ Eight", before_device_index: 1 }],
      ["get_device_parameters", at],
      set(1, 0, 1),
      set(1, 1, 1),
      set(1, 2, 200, 200),
      set(2, 0, 1),
      set(2, 1, 3),
      set(2, 2, 350, 350),
      set(2, 3, -3),
      set(8, 0, 1),
      set(8, 1, 6),
      set(8, 2, 6000, 6000),
      ["get_eq_audit", {}],
    ];
    const got = sequence.slice(sequence.findIndex((c) => c[0] === "load_device")).slice(0, expected.length);
    check(JSON.stringify(got) === JSON.stringify(expected), `Add EQ's exact call sequence (${JSON.stringify(sequence)})`);
    const added =
      "Added an EQ Eight after the reverb on A Plate: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz. Switch it off in Live if you prefer the return as it was.";
    check((await textOf(page, ".eqadvice__message")) === added, "Add EQ's message");
    check(
      (await textOf(page, ".eqadvice .landscape__row")) === "reverbA PlateEQ'd, low cut 200 Hz, high cut 6.0 kHz",
      "the audit that follows shows the new EQ",
    );
    check((await traces(page)).includes(`return eq: ${added}`), "Add EQ writes its trace line");

    // Polling: another audit within the next 10 s.
    const n = await audits();
    await page.waitForFunction((k) => window.__live.filter((c) => c.type === "get_eq_audit").length > k, n, { timeout: 11500 });
    check(true, "the audit repeats every 10 s");
    await page.locator(".card--depth").screenshot({ path: path.join(shots, "eq-view.png") });

    // Bypass my chain, kept off: the raw spectrum has 4 dB more bass.
    const bypass = page.locator(".eqadvice__bypass");
    check((await page.locator(".eqadvice__bypass").getAttribute("aria-label")) === "Bypass the chain", "the bypass group's label");
    check(
      (await page.locator(".eqadvice__bypass button").getAttribute("title")) ===
        "Switch off everything before Orvelline on Bass, listen raw for a few seconds, and compare the spectrum with what it was. Keep it off or put it back.",
      "the bypass button's title names the instance",
    );
    await emit(page, "orvellineSpectrum", spectrum(0));
    await page.waitForTimeout(100);
    await bypass.locator("button", { hasText: "Bypass my chain" }).click();
    await page.waitForFunction(() => document.querySelector(".eqadvice__note")?.textContent === "Chain off, listening raw…");
    check(true, "running: Chain off, listening raw…");
    await page.waitForFunction(() => window.__live.some((c) => c.type === "set_devices_enabled"));
    await emit(page, "orvellineSpectrum", spectrum(4));
    await page.waitForSelector(".eqadvice__bypass button.toggle--primary", { timeout: 5000 });
    check((await textOf(page, ".eqadvice__note")) === "Raw now. bass +4.0 dB raw against processed.", `the zone comparison (${await textOf(page, ".eqadvice__note")})`);
    check((await page.locator("button", { hasText: "Before ✕" }).count()) === 1, "the Before ghost is on the spectrum");
    await page.locator(".eqadvice__bypass").screenshot({ path: path.join(shots, "eq-bypass.png") });
    await page.locator(".eqadvice__bypass button", { hasText: "Keep it off" }).click();
    await page.waitForFunction(() => document.querySelector(".eqadvice__note")?.textContent.startsWith("Chain left off on Bass."));
    const offCalls = (await live(page)).filter((c) => c.type === "set_devices_enabled").map((c) => c.params);
    check(
      JSON.stringify(offCalls) === JSON.stringify([{ track_index: 1, devices: [0, 1], enabled: false }]),
      `kept off: the devices before the instance went off and stay off (${JSON.stringify(offCalls)})`,
    );
    check(
      (await textOf(page, ".eqadvice__note")) === "Chain left off on Bass. The dashed Before trace stays on the spectrum until you clear it.",
      "the kept-off note",
    );
    await page.waitForSelector(".eqadvice__bypass button:text('Bypass my chain')", { timeout: 8000 });
    check(true, "the note gives way to the Try buttons");

    // The chain is off in Live: a second bypass finds it raw.
    await bypass.locator("button", { hasText: "Bypass my chain" }).click();
    await page.waitForFunction(() => document.querySelector(".eqadvice__note")?.textContent === "Nothing is switched on before Orvelline on Bass: the track is already raw.");
    check(true, "an already raw track is refused");
    await page.waitForSelector(".eqadvice__bypass button:text('Bypass my chain')", { timeout: 8000 });

    // The user switches the chain on in Live; this time it is put back.
    await page.evaluate(() => window.__set.tracks[1].devices.forEach((dev, i) => i < 2 && (dev.active = true)));
    await bypass.locator("button", { hasText: "Bypass my chain" }).click();
    await page.waitForSelector(".eqadvice__bypass button.toggle--primary", { timeout: 5000 });
    await page.locator(".eqadvice__bypass button", { hasText: "Put back" }).click();
    await page.waitForFunction(() => document.querySelector(".eqadvice__note")?.textContent === "Chain put back.");
    const lastCall = (await live(page)).filter((c) => c.type === "set_devices_enabled").at(-1).params;
    check(JSON.stringify(lastCall) === JSON.stringify({ track_index: 1, devices: [0, 1], enabled: true }), "put back switches the same devices on");
    check(
      (await page.evaluate(() => window.__set.tracks[1].devices.map((dev) => dev.active))).join() === "true,true,false,true,true",
      "the chain is as it was (the switched-off compressor stays off)",
    );
    const lines = (await traces(page)).filter((l) => l.startsWith("bypass"));
    check(
      JSON.stringify(lines) ===
        JSON.stringify([
          "bypass chain start",
          "bypass chain on Bass: devices 0,1 off",
          "bypass chain on Bass: kept off",
          "bypass chain start",
          "bypass chain start",
          "bypass chain on Bass: devices 0,1 off",
          "bypass chain on Bass: put back",
        ]),
      `the bypass trace lines (${JSON.stringify(lines)})`,
    );

    // Live goes away: the view goes, and its audit with it.
    await page.evaluate(() => (window.__set.connected = false));
    await page.waitForFunction(() => document.querySelector(".eqadvice") === null, null, { timeout: 15000 });
    const quiet = await audits();
    await page.evaluate(() => (window.__set.connected = true));
    await page.waitForSelector(".eqadvice .landscape__row", { timeout: 15000 });
    check((await audits()) > quiet, "after a reconnection the audit is fetched again");
    await page.context().close();
  }

  // The low-end panel, driven by meters events.
  {
    const page = await open("?layout=tabs&tab=phase", standIn("Bass"), { viewport: { width: 1180, height: 980 } });
    const meters = (over) => ({
      rmsL: 0.1,
      rmsR: 0.1,
      peakL: 0.5,
      peakR: 0.5,
      corr: 0.8,
      refActive: true,
      refSource: "peer",
      refPeer: "Kick",
      refCorr: 0.4,
      refLowCorr: -0.3,
      refLowSum: -2,
      refLowBandLevel: [-20, -30, -40],
      refLowBandSum: [-1, -6, -9],
      refRms: 0.1,
      refPeak: 0.5,
      ...over,
    });
    const push = async (over = {}) => {
      await emit(page, "orvellineMeters", meters(over));
      await page.waitForTimeout(60);
    };
    await push({ refActive: false });
    check((await page.locator(".lowend").count()) === 0, "no panel while the reference is not active");
    await push();
    await page.waitForSelector(".lowend");
    check((await page.locator(".phase__side .corr__label").allTextContents()).at(-1) === "Low end ↔ Ref (<150 Hz)", "the low-end correlation meter");
    check((await textOf(page, ".lowend__value")) === "-2.0 dB vs power add", "the low-end sum");
    check(
      (await textOf(page, ".lowend__verdict")) ===
        "Cancelling: Kick and this track are attenuating each other below 150 Hz. Try Invert, or nudge one of them in time.",
      "the cancelling verdict names the peer",
    );
    check((await page.locator(".lowend__verdict").getAttribute("class")) === "lowend__verdict lowend__verdict--bad", "marked bad");
    check((await page.locator(".lowend").getAttribute("title")) === "What happens below 150 Hz when the two play together", "the panel's tooltip");
    await page.waitForSelector(".lowend__fix button:text('Cut 70 Hz in Live')");
    check(
      JSON.stringify(await page.locator(".lowend__fix button").allTextContents()) === JSON.stringify(["Polarity flip", "Cut 70 Hz in Live"]),
      "the flip and the cut of the worst band (70 Hz: 40 Hz is the loudest, 120 Hz too quiet)",
    );
    check((await page.locator('.lowend__fix[role="group"]').getAttribute("aria-label")) === "Try a fix", "the fix group's label");
    check((await page.locator(".lowend__fix button", { hasText: "Cut" }).getAttribute("title")).includes("before Orvelline on Bass,"), "the cut's title names the instance");
    await page.locator(".card--phase").screenshot({ path: path.join(shots, "lowend-panel.png") });

    // A sidechain reference offers only the flip; a positive sum no fix at all.
    await push({ refSource: "sidechain", refPeer: "" });
    await page.waitForFunction(() => document.querySelectorAll(".lowend__fix button").length === 1);
    check((await textOf(page, ".lowend__verdict")).startsWith("Cancelling: the reference and"), "a sidechain is the reference");
    await push({ refLowSum: 0.4 });
    await page.waitForFunction(() => document.querySelector(".lowend__fix") === null);
    check((await textOf(page, ".lowend__verdict")) === "No cancellation: the low end of this track and Kick add like independent sounds.", "+0.4: no cancellation and no fix group");
    await push({ refLowSum: -0.4 });
    await page.waitForSelector(".lowend__fix");
    check(true, "-0.4: the fix group is back");
    // A silent reference has no low end to add up: no verdict against it, no fix.
    await push({ refRms: 0, refPeak: 0 });
    await page.waitForFunction(() => document.querySelector(".lowend__fix") === null);
    check((await textOf(page, ".lowend__verdict")) === "No reference signal: Kick is silent, so there is no low end to add up.", "a silent reference: no reference signal and no fix");
    await push({ refLowSum: -0.4 });
    await page.waitForSelector(".lowend__fix");

    // The cut, kept.
    await page.evaluate(() =>
      window.__set.experiments.push({ phase: "done", ok: true, kind: "cut", hz: 70, before: -2, after: 1.1, delta: 3.1, beforeBands: [-1, -6, -9], afterBands: [0, 1, 0], detail: "Added an EQ Eight before Orvelline on Bass; band 8: bell, -4 dB at 70 Hz.", error: "" }),
    );
    await page.locator(".lowend__fix button", { hasText: "Cut 70 Hz in Live" }).click();
    await page.waitForFunction(() => document.querySelector(".lowend__note")?.textContent === "Measuring, cutting 70 Hz in Live, measuring again…");
    check(true, "running: measuring, cutting 70 Hz");
    await page.waitForSelector(".lowend__fix button:text('Keep')");
    check(
      (await textOf(page, ".lowend__note")) === "-2.0 dB → +1.1 dB: better by 3.1 dB. Added an EQ Eight before Orvelline on Bass; band 8: bell, -4 dB at 70 Hz.",
      "the result's note",
    );
    check((await page.locator(".lowend__note").getAttribute("class")).includes("lowend__note--good"), "a better result is marked good");
    check((await page.locator(".lowend__fix button", { hasText: "Keep" }).getAttribute("class")).includes("toggle--on"), "Keep is on for a better result");
    await page.locator(".lowend").screenshot({ path: path.join(shots, "lowend-result.png") });
    await page.locator(".lowend__fix button", { hasText: "Keep" }).click();
    await page.waitForFunction(() => document.querySelector(".lowend__note")?.textContent === "Kept.");
    await page.waitForSelector(".lowend__fix button:text('Polarity flip')", { timeout: 7000 });
    check(true, "Kept., then the Try buttons again");

    // The flip, about the same, put back.
    await page.evaluate(() =>
      window.__set.experiments.push({ phase: "done", ok: true, kind: "polarity", hz: 0, before: -0.4, after: 0.1, delta: 0.5, beforeBands: [0, 0, 0], afterBands: [0, 0, 0], detail: "Polarity flipped on this instance.", error: "" }),
    );
    await page.locator(".lowend__fix button", { hasText: "Polarity flip" }).click();
    await page.waitForSelector(".lowend__fix button:text('Put back')");
    check((await textOf(page, ".lowend__note")) === "-0.4 dB → +0.1 dB: about the same. Polarity flipped on this instance.", "about the same");
    check((await page.locator(".lowend__note").getAttribute("class")) === "lowend__note", "no colour for about the same");
    check((await page.locator(".lowend__fix button", { hasText: "Put back" }).getAttribute("class")).includes("toggle--on"), "Put back is on");
    await page.locator(".lowend__fix button", { hasText: "Put back" }).click();
    await page.waitForFunction(() => document.querySelector(".lowend__note")?.textContent === "Polarity put back.");
    check(true, "the put back shows the plug-in's detail");

    // A refusal shows its error.
    await page.waitForSelector(".lowend__fix button:text('Polarity flip')", { timeout: 7000 });
    await page.evaluate(() =>
      window.__set.experiments.push({ phase: "idle", ok: false, kind: "cut", hz: 70, before: 0, after: 0, delta: 0, beforeBands: [], afterBands: [], detail: "", error: "Live did not apply the change in time." }),
    );
    await page.locator(".lowend__fix button", { hasText: "Cut 70 Hz in Live" }).click();
    await page.waitForFunction(() => document.querySelector(".lowend__note")?.textContent === "Live did not apply the change in time.");
    check(true, "a failed experiment's error is the note");

    const experimentCalls = (await live(page)).filter((c) => c.action.startsWith("experiment"));
    check(
      JSON.stringify(experimentCalls) ===
        JSON.stringify([
          // shown, the panel asks for the experiment under way (one may await Keep / Put back)
          { action: "experimentStatus" },
          { action: "experiment", kind: "cut", hz: 70 },
          { action: "experimentResolve", keep: true },
          { action: "experiment", kind: "polarity", hz: 0 },
          { action: "experimentResolve", keep: false },
          { action: "experiment", kind: "cut", hz: 70 },
        ]),
      `the experiment calls (${JSON.stringify(experimentCalls)})`,
    );
    const lines = (await traces(page)).filter((l) => l.startsWith("experiment"));
    check(
      JSON.stringify(lines) ===
        JSON.stringify(["experiment start cut 70 Hz", "experiment kept", "experiment start polarity ", "experiment put back", "experiment start cut 70 Hz"]),
      `the experiment trace lines (${JSON.stringify(lines)})`,
    );

    // The reference goes away: so does the panel.
    await push({ refActive: false });
    await page.waitForFunction(() => document.querySelector(".lowend") === null);
    check(true, "the panel goes with the reference");
    await page.context().close();
  }
} catch (e) {
  await finish(e);
  process.exit(1);
}
await finish();
