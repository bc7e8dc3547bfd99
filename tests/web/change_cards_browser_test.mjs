// The assistant's change cards in the built page: scripted change records
// (changed, an added device, one that did not go in, and one whose value the
// user changed since) are mounted through the page's turn probe, and their
// Undo buttons talk to a stand-in for JUCE's integration object that answers
// "orvellineLive" like a small Live set. A screenshot of each card state goes
// to the screenshot folder.
//
// usage: node change_cards_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { here, juceStandInWith, startBrowserTest } from "./harness.mjs";

const shots = path.resolve(process.argv[4] ?? path.resolve(here, "../../build/page-shots"));
await mkdir(shots, { recursive: true });
const t = await startBrowserTest();

// The set as Live holds it after the assistant's moves, and after the user
// unmuted Kick by hand. Every command is kept in window.__live.
function liveSet() {
  const dev = (index, name) => ({ index, name, class_name: name === "EQ Eight" ? "Eq8" : "PluginDevice", active: true, orvelline: name === "Orvelline" });
  const track = (index, name, extra) => ({ index, kind: "track", name, muted: false, soloed: false, volume: 0.85, pan: 0, devices: [], volume_db: "0.0 dB", sends: [], ...extra });
  const set = {
    tracks: [
      track(0, "Pads", { devices: [dev(0, "EQ Eight"), dev(1, "Orvelline")] }),
      track(1, "Vocal", { volume: 0.67, volume_db: "-4.1 dB", pan: 0.4, devices: [dev(0, "Orvelline")] }),
      track(2, "Kick", { muted: false }),
    ],
    returns: [],
    master: { index: -1, kind: "master", name: "Main", muted: false, soloed: false, volume: 0.85, pan: 0, devices: [], volume_db: "0.0 dB", sends: [] },
  };
  window.__set = set;
  window.__live = [];
  const ok = (result) => ({ ok: true, rttMs: 2, error: "", result });
  const at = (p) => set.tracks[p.track_index];
  const commands = {
    get_tracks: () => ok(JSON.parse(JSON.stringify(set))),
    set_track_volume: (p) => ((at(p).volume = p.value), ok({ track: at(p).name, value: p.value, display: "-1.1 dB" })),
    set_track_pan: (p) => ((at(p).pan = p.pan), ok({ track: at(p).name, pan: p.pan, display: "C" })),
    set_track_mute: (p) => ((at(p).muted = p.mute), ok({ track: at(p).name, muted: p.mute })),
    delete_device: (p) => {
      const removed = at(p).devices.splice(p.device_index, 1)[0];
      at(p).devices.forEach((d, i) => (d.index = i));
      return ok({ track: at(p).name, removed: removed.name, devices: at(p).devices });
    },
  };
  const backend = window.__JUCE__.backend;
  const emitEvent = backend.emitEvent.bind(backend);
  backend.emitEvent = (id, payload) => {
    if (id !== "__juce__invoke" || payload.name !== "orvellineLive") return emitEvent(id, payload);
    const args = payload.params?.[0] ?? {};
    window.__live.push({ type: args.type, params: args.params });
    const run = commands[args.type];
    const result = run === undefined ? { ok: false, rttMs: 0, error: `Unknown command: ${args.type}`, result: null } : run(args.params ?? {});
    setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result })), 40);
  };
}

const noop = { type: "noop", params: {} };
const records = [
  {
    id: "m1",
    place: "Vocal",
    tool: "mixer",
    changes: [
      { label: "Volume", from: "-1.1 dB", to: "-4.1 dB", undo: { type: "set_track_volume", params: { track_index: 1, value: 0.8 } }, after: 0.67, check: { type: "volume", ref: { track_index: 1 } } },
      { label: "Pan", from: "C", to: "20R", undo: { type: "set_track_pan", params: { track_index: 1, pan: 0 } }, after: 0.4, check: { type: "pan", ref: { track_index: 1 } } },
    ],
    ok: true,
  },
  {
    id: "m2",
    place: "Pads · EQ Eight",
    tool: "eq",
    changes: [
      { label: "4 Filter On", from: "", to: "On", undo: noop },
      { label: "4 Frequency", from: "", to: "250 Hz", undo: noop },
      { label: "4 Gain", from: "", to: "-2.5 dB", undo: noop },
    ],
    ok: true,
    loaded: { ref: { track_index: 0 }, index: 0, name: "EQ Eight" },
  },
  { id: "m3", place: "Bass", tool: "mixer", changes: [], ok: false, error: "Bass has no send 5" },
  {
    id: "m4",
    place: "Kick",
    tool: "mixer",
    changes: [{ label: "Mute", from: "Off", to: "On", undo: { type: "set_track_mute", params: { track_index: 2, mute: false } }, after: true, check: { type: "mute", ref: { track_index: 2 } } }],
    ok: true,
  },
];

try {
  const page = await t.open(
    "",
    juceStandInWith({}, [
      () => {
        window.__JUCE__.initialisationData.orvellineProbe = [true];
      },
      null,
    ], [liveSet, null]),
    { viewport: { width: 1180, height: 980 } },
  );
  await page.waitForFunction(() => window.orvellineTurnProbe !== undefined, null, { timeout: 10000 });
  const mounted = await page.evaluate((r) => window.orvellineTurnProbe.cards(r), records);
  t.check(mounted === 4, `four cards are mounted (${mounted})`);
  await page.waitForSelector(".acard[data-record='m4']");

  const card = (id) => page.locator(`.acard[data-record='${id}']`);
  const read = (id) =>
    card(id).evaluate((el) => ({
      head: [...el.querySelectorAll(".acard__head > *")].map((x) => x.textContent),
      moves: [...el.querySelectorAll(".acard__move")].map((x) => x.textContent),
      bold: [...el.querySelectorAll(".acard__move b")].map((x) => x.textContent),
      note: el.querySelector(".acard__note")?.textContent ?? null,
      undo: el.querySelector(".acard__undo")?.getAttribute("title") ?? null,
      failed: el.classList.contains("acard--failed"),
    }));

  const changed = await read("m1");
  t.check(JSON.stringify(changed.head) === JSON.stringify(["Vocal", "2 changes", "Changed"]), `the changed card's head (${changed.head})`);
  t.check(JSON.stringify(changed.moves) === JSON.stringify(["Volume -1.1 dB → -4.1 dB", "Pan C → 20R"]) && changed.bold.join() === "-4.1 dB,20R", `its moves, new values in bold (${changed.moves})`);
  t.check(changed.undo === "Put these values back as they were" && !changed.failed, `its Undo (${changed.undo})`);

  const added = await read("m2");
  t.check(JSON.stringify(added.head) === JSON.stringify(["Pads · EQ Eight", "A new EQ Eight, in front of Orvelline", "Added"]), `the added device's head (${added.head})`);
  t.check(JSON.stringify(added.moves) === JSON.stringify(["4 Filter On On", "4 Frequency 250 Hz", "4 Gain -2.5 dB"]), `its settings, with no old values (${added.moves})`);
  t.check(added.undo === "Remove the EQ Eight this added", `its Undo removes the device (${added.undo})`);

  const failed = await read("m3");
  t.check(failed.failed && failed.head.join("|") === "Bass|0 changes|Didn't go in" && failed.undo === null && failed.note === "Bass has no send 5",
    `the card that did not go in: no Undo, its error (${JSON.stringify(failed)})`);

  for (const [id, name] of [["m1", "changed"], ["m2", "added"], ["m3", "failed"]]) await card(id).screenshot({ path: path.join(shots, `change-card-${name}.png`) });

  // Undo on the changed card: read, then put back newest first.
  await page.evaluate(() => (window.__live.length = 0));
  await card("m1").locator(".acard__undo").click();
  t.check(await card("m1").locator(".acard__undo").isDisabled(), "Undo is disabled while it runs");
  const gone = page.locator(".acard__gone").first();
  await gone.waitFor({ timeout: 5000 });
  t.check((await gone.textContent()) === "Put back as it was. Vocal is back as it was.", `the undone line (${await gone.textContent()})`);
  const sent = await page.evaluate(() => window.__live.map((c) => `${c.type} ${JSON.stringify(c.params)}`));
  t.check(JSON.stringify(sent) === JSON.stringify(['get_tracks {}', 'set_track_pan {"track_index":1,"pan":0}', 'set_track_volume {"track_index":1,"value":0.8}']), `Undo read Live, then put back the pan and the fader (${sent})`);
  await gone.screenshot({ path: path.join(shots, "change-card-undone.png") });

  await card("m2").locator(".acard__undo").click();
  await page.waitForFunction(() => document.querySelectorAll(".acard__gone").length === 2, null, { timeout: 5000 });
  const lines = await page.locator(".acard__gone").allTextContents();
  t.check(lines[1] === "Removed the EQ Eight. Pads · EQ Eight is back as it was.", `the added device is removed (${lines})`);
  const pads = await page.evaluate(() => window.__set.tracks[0].devices.map((d) => d.name));
  t.check(pads.join() === "Orvelline", `Live's Pads chain is back (${pads})`);

  // The user unmuted Kick: Undo refuses, says so, and sends no write.
  await page.evaluate(() => (window.__live.length = 0));
  await card("m4").locator(".acard__undo").click();
  await page.waitForFunction(() => document.querySelector(".acard[data-record='m4'] .acard__note")?.textContent !== "", null, { timeout: 5000 });
  const refused = await read("m4");
  t.check(refused.note === "Kick: Mute has been changed since; undo it in Live instead." && refused.undo !== null, `a refused Undo keeps the card with its note (${refused.note})`);
  const writes = await page.evaluate(() => window.__live.map((c) => c.type));
  t.check(writes.join() === "get_tracks", `and sends nothing but the read (${writes})`);
  await card("m4").screenshot({ path: path.join(shots, "change-card-refused.png") });

  const states = JSON.parse(await page.evaluate(() => window.orvellineTurnProbe.cardStates()));
  t.check(states.cards.m1 === null && states.cards.m2 === null && states.cards.m4?.id === "m4" && !("m3" in states.cards), `the chat's card states (${JSON.stringify(states.cards)})`);
  t.check(states.cardNotes.m1 === "Put back as it was." && states.cardNotes.m4 === "Kick: Mute has been changed since; undo it in Live instead.", `and notes (${JSON.stringify(states.cardNotes)})`);
  await page.locator(".probe-cards").screenshot({ path: path.join(shots, "change-cards.png") });
  await t.finish();
} catch (e) {
  await t.finish(e);
}
