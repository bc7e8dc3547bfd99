// The Live pill, the "Ableton Live link" dialog, its track table, the settings
// dialog's Live section and the link upkeep in the built page, driven through
// Debian's chromium. A stand-in for the plug-in answers orvellineLive by its
// action (and the commands the page sends) and records every call with its
// time. Screenshots of the dialog go to the given folder.
//
// usage: node live_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { here, juceStandIn, juceStandInWith, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? path.resolve(here, "../../build/page-shots"));
await mkdir(shots, { recursive: true });

const folder = "/home/you/Documents/Ableton/User Library/Remote Scripts";
const closed = {
  connected: false, status: "disconnected", liveVersion: "", remoteVersion: "", bundledVersion: "0.12.0", installedVersion: "",
  installed: false, scriptDir: folder, defaultScriptDir: folder, lastError: "", port: 9878, platform: "windows",
};
const connected = { ...closed, connected: true, status: "connected", liveVersion: "12.1.5", remoteVersion: "0.12.0", installed: true, installedVersion: "0.12.0" };
const device = (index, name, orvelline = false) => ({ index, name, class_name: orvelline ? "PluginDevice" : name.replace(/ /g, ""), active: true, orvelline });
const track = (index, name, colour, devices, extra = {}) => ({ index, kind: "track", name, colour, muted: false, soloed: false, volume: 0.85, pan: 0, devices, ...extra });
const liveTest = {
  ok: true, rttMs: 0, error: "",
  hello: { live_version: "12.1.5", script_version: "0.12.0" },
  session: { live_version: "12.1.5", tempo: 124, signature_numerator: 4, signature_denominator: 4, is_playing: true },
  tracks: {
    tracks: [
      track(0, "Kick", "#ff5e3a", [device(0, "Drum Rack"), device(1, "Orvelline", true)], { type: "midi" }),
      track(1, "Bass", "#ffa53a", [device(0, "Operator"), device(1, "EQ Eight"), device(2, "Orvelline", true)], { type: "midi", muted: true }),
      track(2, "Pads", "#3ac8ff", [], { type: "audio" }),
    ],
    returns: [{ ...track(0, "A Reverb", "#7dd87d", [device(0, "Reverb")]), kind: "return" }],
    master: { ...track(-1, "Main", "#888888", [device(0, "Orvelline", true), device(1, "Limiter")]), kind: "master" },
  },
};
const routing = { tracks: [], returns: [], master: { index: -1, kind: "master", name: "Main", colour: "#888888", muted: false, sends: [], devices: [] } };
const sure = { ok: true, best: "Kick", confident: true, samples: 40, candidates: [{ name: "Kick", score: 0.934 }, { name: "Main", score: 0.41 }], error: "" };

// The plug-in's side: orvellineLive by action, the instance's name, and a
// record of every call in window.__live.calls with its time.
function liveStandIn(cfg) {
  const backend = window.__JUCE__.backend;
  const base = backend.emitEvent.bind(backend);
  const state = (window.__live = { ...cfg, calls: [] });
  const peers = () => ({ self: { id: 1, name: state.name, colour: "#7c9bff" }, peers: [], refPeer: "" });
  backend.emitEvent = (id, payload) => {
    if (id !== "__juce__invoke") return base(id, payload);
    const args = payload.params?.[0] ?? {};
    const answer = (result, ms = 5) =>
      setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result })), ms);
    if (payload.name === "orvellineGetPeers") return answer(peers());
    if (payload.name === "orvellineSetName") {
      state.calls.push({ at: performance.now(), fn: "orvellineSetName", ...args });
      state.name = args.name;
      return answer(peers());
    }
    if (payload.name !== "orvellineLive") return base(id, payload);
    state.calls.push({ at: performance.now(), fn: "orvellineLive", ...args });
    switch (args.action) {
      case "status":
      case "ping":
        return answer(state.status);
      case "install":
        state.status = { ...state.status, installed: true, installedVersion: state.status.bundledVersion, scriptDir: args.dir || state.status.defaultScriptDir };
        return answer({ ...state.status, installOk: true, installError: "" });
      case "setPort":
        state.status = { ...state.status, port: Math.min(65535, Math.max(1024, args.port)) };
        return answer(state.status);
      case "test":
        return answer(state.test);
      case "findTrack":
        return answer(state.find, state.findMs ?? 5);
      case "command":
        if (args.type === "get_routing") return answer({ ok: true, rttMs: 2, error: "", result: state.routing });
        return answer({ ok: false, rttMs: 0, error: `Unknown command: ${args.type}`, result: null });
      default:
        return answer(`Unknown action: ${args.action}`);
    }
  };
}

const viewport = { viewport: { width: 1180, height: 980 } };
const openWith = (live, query = "?layout=tabs&tab=analyser", options = viewport) =>
  open(query, juceStandInWith({}, [liveStandIn, { name: "Orvelline 3", status: closed, test: liveTest, routing, find: sure, ...live }]), options);
const calls = (page, filter = {}) =>
  page.evaluate((f) => window.__live.calls.filter((c) => Object.entries(f).every(([k, v]) => c[k] === v)), filter);
const actions = async (page, action) => (await calls(page, { fn: "orvellineLive", action })).length;
const setStatus = (page, status) => page.evaluate((s) => (window.__live.status = s), status);
const emit = (page, id, body) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(body)]);
const transport = (playing) => ({ transport: { playing, bpm: 124, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 } });
const pill = (page) => page.locator("button.live-pill");
const dialogOpen = (page) => page.evaluate(() => document.querySelector("dialog.live--link")?.open === true);
const text = (page, selector) => page.locator(selector).textContent();
const waitText = (page, selector, want) =>
  page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [selector, want], { timeout: 5000 }).then(() => true, () => false);
async function openPanel(page) {
  await pill(page).click();
  await page.waitForFunction(() => document.querySelector("dialog.live--link")?.open === true);
}

try {
  // The preview: the sample link, the dialog and its table, at both sizes.
  for (const [width, height] of [[1180, 980], [900, 700]]) {
    const page = await open("?layout=tabs&tab=analyser", undefined, { viewport: { width, height } });
    await page.waitForFunction(() => document.querySelector("button.live-pill")?.className.includes("pill--on"));
    check((await pill(page).textContent()) === "Live 12.1", `${width}x${height}: the preview's pill reads "Live 12.1"`);
    await openPanel(page);
    const edges = () => page.locator("dialog.live--link").evaluate((el) => { const r = el.getBoundingClientRect(); return { top: Math.round(r.top), height: Math.round(r.height) }; });
    const before = await edges();
    await page.click(".live__test");
    await page.waitForSelector(".live__tracks");
    check((await page.locator(".live__tracks tbody tr").count()) === 6, `${width}x${height}: the preview's table lists its six tracks`);
    await page.waitForTimeout(300);
    const after = await edges();
    check(after.height > before.height && after.top === before.top, `${width}x${height}: the dialog grows with the table and keeps its top edge (${JSON.stringify(before)} → ${JSON.stringify(after)})`);
    await page.screenshot({ path: path.join(shots, `live-dialog-${width}x${height}.png`) });
    await page.context().close();
  }
  check(true, `screenshots of the dialog in ${shots}`);

  // Ping periods: 6 s while the dialog is closed, 2 s while it is open; the
  // status at start and at each opening and closing. Live closed throughout.
  {
    const page = await openWith({});
    await page.waitForFunction(() => window.__live.calls.some((c) => c.action === "ping"));
    const started = [await actions(page, "status"), await actions(page, "ping")];
    check(started[0] === 1 && started[1] === 1, `start: one status, one ping (${started})`);
    check((await pill(page).getAttribute("class")) === "pill live-pill", "Live closed, script not installed: the pill has no modifier");
    check((await pill(page).getAttribute("title")) === "Ableton Live link: set up" && (await pill(page).textContent()) === "Live", "and reads Live, set up");
    await setStatus(page, { ...closed, installed: true, installedVersion: "0.12.0" });
    await page.waitForTimeout(6500);
    check((await actions(page, "ping")) === 2, `closed: one more ping in 6.5 s (${await actions(page, "ping")})`);
    check((await pill(page).getAttribute("class")) === "pill live-pill pill--waiting", "the next ping's answer says installed: the pill waits");
    check((await pill(page).getAttribute("title")) === "Script installed; Live is not answering. Click to test.", "with the waiting title");

    const opened = await page.evaluate(() => performance.now());
    await openPanel(page);
    await page.waitForTimeout(4500);
    const inOpen = (await calls(page, { action: "ping" })).filter((c) => c.at >= opened).length;
    check(inOpen === 4, `open: two pings at once (upkeep and dialog), then every 2 s: 4 in 4.5 s (${inOpen})`);
    check((await actions(page, "status")) === 2, "opening asks for the status");
    check((await text(page, ".live__state")) === "Script installed, Live is not answering on port 9878.", "the state line");

    const shut = await page.evaluate(() => performance.now());
    await page.keyboard.press("Escape");
    check(!(await dialogOpen(page)), "Escape closes the dialog");
    await page.waitForTimeout(5000);
    const inClosed = (await calls(page, { action: "ping" })).filter((c) => c.at >= shut).length;
    check(inClosed === 1, `closed again: one ping at once, none in the next 5 s (${inClosed})`);
    check((await actions(page, "status")) === 3, "closing asks for the status");
    await page.context().close();
  }

  // Install, test, the table, "This is me", Find my track, the port and the
  // settings section, with Live connected and stopped.
  {
    const page = await openWith({ status: { ...connected, remoteVersion: "0.10.2" } });
    await page.waitForFunction(() => document.querySelector("button.live-pill")?.className.includes("pill--on"));
    check((await pill(page).textContent()) === "Live 12.1.5" && (await pill(page).getAttribute("title")) === "Connected to Ableton Live. Click for details.", "connected: the pill names Live's version");
    check((await text(page, "#orv-live-line")) === "Connected, but the Remote Script is 0.10.2: install it again (Settings → Live) for the mix moves.", "a 0.10.2 script is asked to be installed again");
    await openPanel(page);
    check((await text(page, ".live__state")) === "Connected to Live 12.1.5 (script 0.10.2) on port 9878.", "the state line names both versions and the port");
    check((await page.locator(".live__state").getAttribute("class")) === "live__state live__state--on", "and is marked on");
    check((await page.locator(".live__dir input").inputValue()) === folder, "the folder field starts with the status's folder");
    check((await text(page, ".live__install")) === "Install again", "installed: Install again");
    check((await text(page, ".live__step:nth-of-type(2) .live__text")) ===
      "Restart Live after installing. Open Preferences, then Tempo & MIDI (Link, Tempo & MIDI on Live 11). In an empty Control Surface row choose OrvellineLive, and set its Input and Output to None. Leave your controllers' rows as they are.", "step 2's instructions");

    await page.fill(".live__dir input", `  ${folder} `);
    await page.click(".live__install");
    check(await waitText(page, ".live__step .live__note", "Installed version 0.12.0. Restart Live, then do step 2."), "install reports the version");
    check(JSON.stringify((await calls(page, { action: "install" })).map((c) => c.dir)) === JSON.stringify([""]), "the default folder installs with an empty dir");
    check((await page.locator(".live__step .live__note").getAttribute("class")) === "live__note live__ok", "an ok install is marked ok");
    await page.fill(".live__dir input", "/opt/Live/Remote Scripts");
    await page.click(".live__install");
    await page.waitForFunction(() => window.__live.calls.filter((c) => c.action === "install").length === 2);
    check((await calls(page, { action: "install" }))[1].dir === "/opt/Live/Remote Scripts", "a custom folder is sent as typed");
    const idle = await page.waitForFunction(() => !document.querySelector(".live__install").disabled, undefined, { timeout: 3000 }).then(() => true, () => false);
    check(idle && (await text(page, ".live__install")) === "Install again", "the button is back to Install again");

    const pingsBefore = await actions(page, "ping");
    await page.click(".live__test");
    check(await waitText(page, ".live__testline", "Live 12.1.5 answered in under 1 ms. 124.0 BPM, 4/4, 3 tracks, playing."), "the test's line, under 1 ms");
    await page.waitForFunction((n) => window.__live.calls.filter((c) => c.action === "ping").length > n, pingsBefore);
    check(true, "the test is followed by a ping");
    const rows = await page.$$eval(".live__tracks tbody tr", (trs) => trs.map((tr) => ({
      cls: tr.className, cells: [...tr.querySelectorAll("td")].map((td) => td.textContent), title: tr.querySelector(".live__devices")?.getAttribute("title"),
    })));
    check(JSON.stringify(rows.map((r) => r.cells[0])) === JSON.stringify(["KickOrvelline", "BassmutedOrvelline", "Pads", "A Reverb", "MainOrvelline"]), `tracks, returns, master, with their tags (${rows.map((r) => r.cells[0])})`);
    check(JSON.stringify(rows.map((r) => r.cells[1])) === JSON.stringify(["midi", "midi", "audio", "return", "master"]), "types for tracks, kinds for the others");
    check(rows[1].cells[2] === "Operator, EQ Eight, Orvelline" && rows[1].title === "Operator, EQ Eight, Orvelline" && rows[2].cells[2] === "none", "devices joined, also as the title; none");
    check(JSON.stringify(rows.map((r) => r.cls)) === JSON.stringify(["live__track--ovl", "live__track--ovl", "", "", "live__track--ovl"]), "the tracks that carry an instance are marked");
    check((await page.locator(".live__tracks caption").textContent()) === "Tracks in the set. A Orvelline tag marks tracks that have this plug-in. Pick the track this instance sits on to name it after the track.", "the caption");
    await page.screenshot({ path: path.join(shots, "live-dialog-tested.png") });

    await page.click(".live__tracks tbody tr:nth-child(2) .live__adopt");
    await page.waitForFunction(() => window.__live.name === "Bass");
    check(!(await dialogOpen(page)), "I'm on this renames the instance and closes the dialog");
    await openPanel(page);
    const me = page.locator(".live__tracks tbody tr:nth-child(2) .live__adopt");
    check((await me.textContent()) === "This is me" && (await me.getAttribute("aria-pressed")) === "true" && (await me.isDisabled()), "the row of the instance's track: This is me, pressed and disabled");
    check((await page.locator(".live__tracks tbody tr:nth-child(1) .live__adopt").textContent()) === "I'm on this", "the others: I'm on this");

    await page.evaluate(() => (window.__live.findMs = 800));
    await page.click(".live__find");
    check(await waitText(page, ".live__find", "Listening…"), "Find my track listens");
    check(await waitText(page, ".live__findline", "This is Kick; named it. Kick 0.93, Main 0.41."), "a confident match, with the candidates");
    await page.evaluate(() => (window.__live.findMs = 5));
    await page.waitForFunction(() => window.__live.name === "Kick");
    check(true, "and names the instance after it");
    await page.evaluate(() => (window.__live.find = { ok: true, best: "Pads", confident: false, samples: 12, candidates: [{ name: "Pads", score: 0.3 }], error: "" }));
    await page.click(".live__find");
    check(await waitText(page, ".live__findline", "Not sure. Closest: Pads."), "an unsure match names nothing");
    await page.evaluate(() => (window.__live.find = "busy"));
    await page.click(".live__find");
    check(await waitText(page, ".live__findline", "The plug-in did not answer."), "an answer that is not an object: the plug-in did not answer");
    check((await page.locator(".live__findline").getAttribute("class")).includes("live__err"), "marked as an error");
    const renames = (await calls(page)).filter((c) => c.fn === "orvellineSetName").map((c) => c.name);
    check(renames.length === 2, `two renames in all: Bass, Kick (${renames.length})`);

    await page.click(".live__advanced summary");
    for (const field of ["80", "70000"]) {
      await page.fill(".live__port input", field);
      await page.click(".live__apply");
    }
    await page.waitForTimeout(200);
    check((await actions(page, "setPort")) === 0, "ports 80 and 70000 do nothing");
    const pingsNow = await actions(page, "ping");
    await page.fill(".live__port input", "9000");
    await page.click(".live__apply");
    await page.waitForFunction((n) => window.__live.calls.filter((c) => c.action === "ping").length > n, pingsNow);
    check(JSON.stringify((await calls(page, { action: "setPort" })).map((c) => c.port)) === "[9000]", "9000 sends setPort 9000, then a ping");
    check(await waitText(page, ".live__state", "Connected to Live 12.1.5 (script 0.10.2) on port 9000."), "the stored port shows");
    check((await page.locator(".live__port input").inputValue()) === "9000", "the port field follows the status");
    await page.click(".live__close");
    check(!(await dialogOpen(page)), "Close closes the dialog");
    await openPanel(page);
    await page.click(".live__title");
    check(await dialogOpen(page), "a click inside the body keeps it open");
    await page.mouse.click(5, 5);
    check(!(await dialogOpen(page)), "a click on the backdrop closes it");

    await page.click(".settings__cog");
    await page.click("#settings-nav-live");
    const status = await page.evaluate(() => [...document.querySelectorAll(".settings__fact")].find((f) => f.querySelector("dt")?.textContent === "Status")?.querySelector("dd")?.textContent);
    check(status === "Connected to Live 12.1.5 on port 9000", `the settings' Live status (${status})`);
    await page.screenshot({ path: path.join(shots, "settings-live-connected.png") });
    await page.getByRole("button", { name: "Open the Live link…" }).click();
    await page.waitForFunction(() => document.querySelector("dialog.live--link")?.open === true && document.querySelector("dialog.settings")?.open !== true);
    check(true, "Open the Live link… closes the settings and opens the Live dialog");
    await page.click(".live__close");

    // Live goes away: the last error shows, the pill waits.
    await setStatus(page, { ...closed, installed: true, installedVersion: "0.12.0", lastError: "Connection refused", port: 9000 });
    await openPanel(page);
    await page.click(".live__advanced summary");
    check(await waitText(page, ".live__advanced .live__err", "Last error: Connection refused"), "not connected: the last error");
    check((await text(page, "#orv-live-line")) === "Not connected: set up the link in Settings → Live, or the assistant can only listen.", "the assistant's line says not connected");
    await page.context().close();
  }

  // The automatic Find my track: once per connection, for a default name,
  // while Live plays; a name typed while the match runs stays.
  {
    const page = await openWith({ status: connected });
    await page.waitForFunction(() => document.querySelector("button.live-pill")?.className.includes("pill--on"));
    await page.waitForTimeout(300);
    check((await actions(page, "findTrack")) === 0, "stopped: no automatic Find my track");
    await emit(page, "orvellineMeters", transport(true));
    await page.waitForFunction(() => window.__live.name === "Kick");
    check((await actions(page, "findTrack")) === 1, "playing with a default name: one Find my track, and the instance is named Kick");
    check((await text(page, "#orv-live-line")) === "Connected to Live 12.1.5 · playing", "the assistant's line: connected and playing");
    await page.evaluate(() => (window.__live.name = "Orvelline 3"));
    await page.getByRole("textbox", { name: "Instance name" }).fill("Orvelline 3");
    await page.getByRole("textbox", { name: "Instance name" }).press("Enter");
    await page.waitForFunction(() => window.__live.calls.filter((c) => c.fn === "orvellineSetName").length === 2);
    for (const playing of [false, true, false, true]) {
      await emit(page, "orvellineMeters", transport(playing));
      await page.waitForTimeout(100);
    }
    check((await actions(page, "findTrack")) === 1, "a default name again, stop and play: still once in this connection");
    const mains = (await calls(page, { action: "command" })).filter((c) => c.type === "get_routing").length;
    check(mains === 1, `the Main track's name is asked for once on connecting (${mains})`);
    await page.context().close();
  }
  {
    const page = await openWith({ status: connected, name: "Bass" });
    await page.waitForFunction(() => document.querySelector("button.live-pill")?.className.includes("pill--on"));
    await emit(page, "orvellineMeters", transport(true));
    await page.waitForTimeout(600);
    check((await actions(page, "findTrack")) === 0, "an instance named Bass is left alone");
    await page.context().close();
  }
  {
    const page = await openWith({ status: connected, findMs: 1500 });
    await page.waitForFunction(() => document.querySelector("button.live-pill")?.className.includes("pill--on"));
    await page.waitForFunction(() => document.querySelector('input[aria-label="Instance name"]')?.value === "Orvelline 3");
    await emit(page, "orvellineMeters", transport(true));
    await page.waitForFunction(() => window.__live.calls.some((c) => c.action === "findTrack"));
    const name = page.getByRole("textbox", { name: "Instance name" });
    await name.fill("Lead Vox");
    await name.press("Enter");
    await page.waitForFunction(() => window.__live.name === "Lead Vox");
    await page.waitForTimeout(1800);
    const renames = (await calls(page, { fn: "orvellineSetName" })).length;
    check(renames === 1 && (await page.evaluate(() => window.__live.name)) === "Lead Vox", `a name typed while the match runs is kept (${renames} rename(s), ${await page.evaluate(() => window.__live.name)})`);
    await page.context().close();
  }

  // The preview's demo line, and the plain stand-in (no orvellineLive answer
  // of the right kind): the pill stays unset and nothing breaks.
  {
    const page = await open("?demo=chat");
    await page.waitForFunction(() => document.querySelector("#orv-live-line")?.textContent === "Connected to Live 12.1 · playing", undefined, { timeout: 5000 }).then(
      () => check(true, "the demo page's line"), () => check(false, "the demo page's line"));
    await page.context().close();
    const plain = await open("", juceStandIn());
    await plain.waitForTimeout(300);
    check((await pill(plain).getAttribute("class")) === "pill live-pill", "a plug-in that does not answer: the pill stays unset");
    await plain.context().close();
  }
  await finish();
} catch (e) {
  await finish(e);
}
