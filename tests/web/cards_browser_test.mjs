// The Loudness, Key and Bands cards, the monitor bar and the altering notice
// in the built page, in Debian's chromium: knob gestures on their relays, the
// trouble spots' Alt-click, Clear, the key capture's call and progress, the
// loudness target, the preview's key; screenshots into the build folder.
//
// usage: node cards_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fixture, juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });
const floats = await fixture("floats.json");
const viewport = { width: 1180, height: 980 };

const logSlider = (start, end, value) => ({ properties: { start, end, skew: 1, numSteps: 0, interval: 0, parameterIndex: 0 }, value });
const linSlider = (start, end, value) => ({ properties: { start, end, skew: 1, numSteps: 481, interval: 0.1, parameterIndex: 0 }, value });
const modes = ["Off", "Solo", "Boost", "Cut", "Notch"];
function monitorRelays({ toggles = {}, combos = {}, sliders = {} } = {}) {
  const off = (ids) => Object.fromEntries(ids.map((id) => [id, false]));
  return {
    sliders: {
      "hp.freq": logSlider(10, 20000, 10),
      "lp.freq": logSlider(100, 20000, 20000),
      "band.freq": logSlider(20, 20000, 1000),
      "band.q": logSlider(0.3, 20, 2),
      "band.gain": linSlider(0, 24, 9),
      "xover.gain.low": linSlider(-24, 24, 0),
      "xover.gain.mid": linSlider(-24, 24, 0),
      "xover.gain.high": linSlider(-24, 24, 0),
      "output.gain": linSlider(-24, 24, 0),
      ...sliders,
    },
    toggles: {
      ...off(["listen.sub", "listen.kickbass", "listen.lowmid", "listen.mid", "listen.presence", "listen.highs", "listen.air"]),
      ...off(["trouble.100", "trouble.250", "trouble.500", "trouble.4k", "trouble.6k"]),
      ...off(["polarity.left", "polarity.right", "levelmatch", "trainer"]),
      ...toggles,
    },
    combos: {
      "band.mode": { choices: modes, index: 0 },
      monitor: { choices: ["Stereo", "Mono", "Mid", "Side"], index: 0 },
      "trouble.cut": { choices: ["Boost", "Cut"], index: 0 },
      ...combos,
    },
  };
}
// What the page sent on the relays since the last call.
const takeSets = (page) => page.evaluate(() => window.__relaySets.splice(0));
const near = (a, b, tol = 1e-3) => Math.abs(a - b) <= tol * Math.max(1, Math.abs(b));
// One gesture on a slider: drag start, at least one value, drag end.
function gesture(sets, id) {
  const mine = sets.filter((s) => s.id === `__juce__slider${id}`).map((s) => s.eventType);
  return mine.length >= 3 && mine[0] === "sliderDragStarted" && mine.at(-1) === "sliderDragEnded" && mine.slice(1, -1).every((e) => e === "valueChanged");
}
const lastValue = (sets, id) => sets.filter((s) => s.id === id && s.eventType === "valueChanged").at(-1)?.value;
const hz = (n) => 10 * Math.pow(2000, n); // the high-pass relay's log range at norm n

try {
  // Knob gestures on the High-pass relay, each one drag start, values, drag end.
  {
    const page = await open("?tab=bands", juceStandIn(monitorRelays()), { viewport });
    const knob = page.getByRole("slider", { name: "High-pass" });
    await knob.waitFor();
    const box = await knob.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 3;
    await takeSets(page);

    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 4; ++i) await page.mouse.move(x, y - 27.5 * i);
    await page.mouse.up();
    let sets = await takeSets(page);
    check(gesture(sets, "hp.freq"), `a drag is one gesture (${sets.map((s) => s.eventType)})`);
    check(near(lastValue(sets, "__juce__sliderhp.freq"), hz(0.5)), `110 px up from 0 reaches norm 0.5 (${lastValue(sets, "__juce__sliderhp.freq")} Hz)`);

    await page.keyboard.down("Shift");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 60);
    await page.mouse.move(x, y - 120);
    await page.mouse.up();
    await page.keyboard.up("Shift");
    sets = await takeSets(page);
    check(gesture(sets, "hp.freq"), "a Shift-drag is one gesture");
    check(near(lastValue(sets, "__juce__sliderhp.freq"), hz(0.6)), `120 px with Shift moves by 0.1 (${lastValue(sets, "__juce__sliderhp.freq")} Hz)`);

    await page.mouse.move(x, y);
    await page.mouse.wheel(0, -100);
    await page.waitForTimeout(50);
    sets = await takeSets(page);
    check(gesture(sets, "hp.freq") && near(lastValue(sets, "__juce__sliderhp.freq"), hz(0.61)), `the wheel up is one gesture of +0.01 (${lastValue(sets, "__juce__sliderhp.freq")})`);

    await knob.focus();
    await page.keyboard.press("Home");
    for (let i = 0; i < 5; ++i) await page.keyboard.press("PageUp");
    sets = await takeSets(page);
    const starts = sets.filter((s) => s.eventType === "sliderDragStarted").length;
    const ends = sets.filter((s) => s.eventType === "sliderDragEnded").length;
    check(starts === 6 && ends === 6, `each key is a gesture (${starts} starts, ${ends} ends)`);
    check(near(lastValue(sets, "__juce__sliderhp.freq"), Math.sqrt(10 * 20000)), `Home and five PageUp give √(10 × 20000) Hz (${lastValue(sets, "__juce__sliderhp.freq")})`);
    check((await knob.getAttribute("aria-valuetext")) === "447 Hz", `the knob reads 447 Hz (${await knob.getAttribute("aria-valuetext")})`);

    await page.keyboard.press("Backspace");
    sets = await takeSets(page);
    check(gesture(sets, "hp.freq") && near(lastValue(sets, "__juce__sliderhp.freq"), 10), "Backspace returns to the default (10 Hz)");
    check((await knob.getAttribute("aria-valuetext")) === "Off", "and the knob reads Off");

    const output = page.getByRole("slider", { name: "Output" });
    await output.focus();
    await page.keyboard.press("End");
    await takeSets(page);
    await output.dblclick();
    sets = await takeSets(page);
    // The two presses of a double-click are drags without a move; the reset
    // is its own gesture after them.
    const tail = sets.filter((s) => s.id === "__juce__slideroutput.gain").slice(-3).map((s) => s.eventType).join(",");
    check(
      tail === "sliderDragStarted,valueChanged,sliderDragEnded" && near(lastValue(sets, "__juce__slideroutput.gain"), 0),
      `a double-click returns Output to 0 dB in one gesture (${tail}: ${lastValue(sets, "__juce__slideroutput.gain")})`,
    );
    await page.context().close();
  }

  // Alt-click on "4k Harsh": with the mode Off the sweep goes to 4 kHz, Q 2 and
  // Boost; with Notch the mode stays. A plain click toggles the spot.
  for (const [mode, wantMode] of [[0, 2 / 4], [4, undefined]]) {
    const page = await open("?tab=bands", juceStandIn(monitorRelays({ combos: { "band.mode": { choices: modes, index: mode } } })), { viewport });
    const chip = page.getByRole("button", { name: "4k Harsh" });
    await chip.waitFor();
    await page.waitForTimeout(100);
    await takeSets(page);
    await chip.click({ modifiers: ["Alt"] });
    const sets = await takeSets(page);
    const sent = Object.fromEntries(sets.filter((s) => s.eventType === "valueChanged").map((s) => [s.id, s.value]));
    check(near(sent["__juce__sliderband.freq"], 4000) && near(sent["__juce__sliderband.q"], 2), `Alt-click with ${modes[mode]} sweeps to 4000 Hz, Q 2 (${JSON.stringify(sent)})`);
    check(sent["__juce__comboBoxband.mode"] === wantMode, `and the band mode becomes ${wantMode === undefined ? "nothing new" : "Boost"} (${sent["__juce__comboBoxband.mode"]})`);
    check(!("__juce__toggletrouble.4k" in sent), "Alt-click leaves the spot's own toggle alone");
    await chip.click();
    const plain = await takeSets(page);
    check(plain.length === 1 && plain[0].id === "__juce__toggletrouble.4k" && plain[0].value === true, "a plain click switches the spot on");
    await page.context().close();
  }

  // The sweep's knobs follow the band mode: Bell reads a cut with a minus sign
  // and the orange accent, and is off in Solo; Frequency and Q are off in Off.
  for (const [mode, bell, bellOn, sweepOn, accent] of [
    [3, "-9.0 dB", true, true, "var(--orange)"],
    [1, "+9.0 dB", false, true, "var(--purple)"],
    [0, "+9.0 dB", false, false, "var(--purple)"],
  ]) {
    const page = await open(
      "?tab=bands",
      juceStandIn(monitorRelays({ combos: { "band.mode": { choices: modes, index: mode } } })),
      { viewport },
    );
    await page.evaluate(() => localStorage.setItem("orvelline.bandsMore", "1"));
    await page.reload();
    const knob = page.getByRole("slider", { name: "Bell" });
    await knob.waitFor();
    await page.waitForFunction((m) => document.querySelector('[aria-label="Band mode"] [aria-checked="true"]')?.textContent === m, modes[mode]);
    const state = await knob.evaluate((el) => ({
      text: el.getAttribute("aria-valuetext"),
      disabled: el.getAttribute("aria-disabled") === "true",
      stroke: el.querySelectorAll("path")[1]?.getAttribute("stroke") ?? null,
    }));
    const freqOff = (await page.getByRole("slider", { name: "Frequency" }).getAttribute("aria-disabled")) === "true";
    check(
      state.text === bell && state.disabled === !bellOn && freqOff === !sweepOn && state.stroke === accent,
      `in ${modes[mode]} Bell reads ${bell}, ${bellOn ? "on" : "off"}, ${accent}; Frequency ${sweepOn ? "on" : "off"} (${JSON.stringify(state)}, frequency off ${freqOff})`,
    );
    if (mode === 3) await page.locator("section.card--bands").screenshot({ path: path.join(shots, "bands-card-cut.png") });
    await page.context().close();
  }

  // The altering notice, and Clear sending only what it changes.
  {
    const relays = monitorRelays({
      toggles: { "listen.sub": true, "trouble.250": true, "polarity.right": true },
      combos: { monitor: { choices: ["Stereo", "Mono", "Mid", "Side"], index: 2 } },
      sliders: { "hp.freq": logSlider(10, 20000, 80), "output.gain": linSlider(-24, 24, 0.04) },
    });
    const page = await open("?tab=phase", juceStandIn(relays), { viewport: { width: 1860, height: 980 } });
    const notice = page.locator(".altering");
    await page.waitForFunction(() => document.querySelector(".altering")?.textContent === "Altering: 5 changes");
    const title = await notice.getAttribute("title");
    check(
      title === "Orvelline is changing the sound: listening to Sub, boost 250, high-pass 80 Hz, mid, invert R",
      `the notice lists what alters the sound (${title})`,
    );
    await page.locator(".header").screenshot({ path: path.join(shots, "altering-notice.png") });
    await page.locator(".card--phase .hbar").first().screenshot({ path: path.join(shots, "monitor-bar.png") });
    check((await page.getByRole("radio", { name: "Mid" }).getAttribute("aria-checked")) === "true", "the monitor bar shows Mid");
    await takeSets(page);
    await page.getByRole("button", { name: "Clear" }).click();
    const sets = await takeSets(page);
    const values = sets.filter((s) => s.eventType === "valueChanged").map((s) => [s.id.replace("__juce__", ""), s.value]);
    const want = [
      ["togglelisten.sub", false],
      ["toggletrouble.250", false],
      ["sliderhp.freq", 10],
      ["comboBoxmonitor", 0],
      ["togglepolarity.right", false],
    ];
    check(
      values.length === want.length && want.every(([id, v], i) => values[i][0] === id && near(Number(values[i][1]), Number(v))),
      `Clear sends only what it changes (${JSON.stringify(values)})`,
    );
    await page.waitForFunction(() => document.querySelector(".altering") === null);
    check(true, "and the notice goes");
    await page.context().close();
  }

  // The tab bar keeps its place while the altering notice comes and goes (a
  // click meant for ✕ must not land on a tab that moved under it).
  // At each width the whole tab bar shows (its track hides nothing).
  for (const [width, height] of [[1180, 980], [900, 700], [1300, 900], [1500, 900], [1860, 980]]) {
    const page = await open("?tab=phase", juceStandIn(monitorRelays({ toggles: { "listen.sub": true } })), { viewport: { width, height } });
    const bar = () => page.locator(".tabbar__track").evaluate((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width].map((v) => Math.round(v * 10) / 10); });
    const hidden = await page.locator(".tabbar__track").evaluate((el) => el.scrollWidth - el.clientWidth);
    check(hidden <= 0, `${width}x${height}: the tab bar shows every tab (${hidden} px hidden)`);
    await page.waitForSelector(".altering");
    const withNotice = await bar();
    await page.getByRole("button", { name: /Clear/ }).click();
    await page.waitForFunction(() => document.querySelector(".altering") === null);
    const without = await bar();
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend("__juce__togglelisten.sub", JSON.stringify({ eventType: "valueChanged", value: true })));
    await page.waitForSelector(".altering");
    const back = await bar();
    check(
      JSON.stringify(without) === JSON.stringify(withNotice) && JSON.stringify(back) === JSON.stringify(withNotice),
      `${width}x${height}: the tab bar stays at ${withNotice} as the notice goes (${without}) and comes back (${back})`,
    );
    await page.context().close();
  }

  // Key: "20s" then Detect key asks for 20 seconds; a capture's frames show
  // its progress on a disabled button; a frame with a key outside 0..23 reads
  // as no result.
  {
    const page = await open("?tab=key", juceStandIn({}), { viewport });
    await page.getByRole("radio", { name: "20s" }).click();
    await page.getByRole("button", { name: "Detect key" }).click();
    await page.waitForTimeout(100);
    const calls = await page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineKeyCapture").map((c) => c.params));
    check(JSON.stringify(calls) === JSON.stringify([[{ seconds: 20 }]]), `Detect key sends {seconds: 20} (${JSON.stringify(calls)})`);
    const spectrum = (key) =>
      page.evaluate(
        ([avg, key]) => window.__JUCE__.backend.emitByBackend("orvellineSpectrum", JSON.stringify({ avg, chroma: [1, 0, 0.5, 0, 0.8, 0, 0, 0.9, 0, 0.3, 0, 0.1], key })),
        [floats.ramp.text, key],
      );
    await spectrum({ capturing: true, progress: 0.37, valid: false, index: 0, runnerUp: 0, correlation: 0, margin: 0, chroma: [] });
    const button = page.locator(".key__bar .toggle--primary");
    await page.waitForFunction(() => document.querySelector(".key__bar .toggle--primary")?.textContent === "Listening… 37%");
    check(await button.isDisabled(), "the button reads Listening… 37% and is disabled");
    check((await page.locator(".key__hint").textContent()) === "Listening to the track…", "the summary says it is listening");
    await spectrum({ capturing: false, progress: 1, valid: true, index: 30, runnerUp: 2, correlation: 0.5, margin: 0.2, chroma: [] });
    await page.waitForFunction(() => document.querySelector(".key__bar .toggle--primary")?.textContent === "Detect key");
    check((await page.locator(".key__hint").count()) === 1 && (await page.locator(".key__name").count()) === 0, "a key index of 30 reads as no result");
    const notes = await page.locator(".chroma__value").allTextContents();
    check(notes.join(",") === "100,0,50,0,80,0,0,90,0,30,0,10", `the notes heard follow the live chroma (${notes})`);
    // the bars are drawn on each pitch class's canvas: C (100) filled near
    // its bottom and at half its height, C# (0) not, D (50) at a quarter only
    const bars = await page.evaluate(() =>
      [...document.querySelectorAll(".chroma__figure")].map((c) => {
        const g = c.getContext("2d");
        const at = (f) => g.getImageData(Math.floor(c.width / 2), Math.floor(c.height * f), 1, 1).data[3] > 0;
        return [at(0.95), at(0.5), at(0.75)];
      }),
    );
    check(
      JSON.stringify(bars.slice(0, 3)) === JSON.stringify([[true, true, true], [false, false, false], [true, false, true]]),
      `the bars are drawn at their heights (${JSON.stringify(bars.slice(0, 3))})`,
    );
    await spectrum({ capturing: false, progress: 1, valid: true, index: 10, runnerUp: 3, correlation: 0.71, margin: 0.03, chroma: [] });
    await page.waitForFunction(() => document.querySelector(".key__name")?.textContent === "Bb major");
    check((await page.locator(".key__lead-text").textContent()) === "Close call: could be Eb major", "a small margin is a close call naming the runner-up");
    check((await page.locator(".key__scale").textContent()) === "Bb major: Bb · C · D · Eb · F · G · A", "the scale is spelled with flats");
    await page.context().close();
  }

  // Loudness: choosing Spotify against -15.4 LUFS; Reset stats reaches the plug-in.
  {
    const page = await open("?tab=loudness", juceStandIn({}), { viewport });
    await page.getByRole("button", { name: "Loudness target" }).click();
    await page.getByRole("option", { name: /Spotify/ }).click();
    for (let i = 0; i < 3; ++i)
      await page.evaluate(() =>
        window.__JUCE__.backend.emitByBackend(
          "orvellineMeters",
          JSON.stringify({ lufsM: -14, lufsS: -15, lufsI: -15.4, maxTruePeak: 1.0, truePeakL: 0.5, truePeakR: 0.5, rmsL: 0.1, rmsR: 0.1, clips: 1234 }),
        ),
      );
    await page.waitForFunction(() => document.querySelector(".target__status")?.textContent?.startsWith("1.4 LU too quiet"));
    const status = await page.locator(".target__status").textContent();
    check(status === "1.4 LU too quiet · true peak over by 1.0 dB", `the target strip reads ${status}`);
    check((await page.locator('[data-stat="Integrated"]').getAttribute("class")) === "stat stat--hot", "the Integrated tile is hot");
    check((await page.locator('[data-stat="Clips"] .stat__value').textContent()) === "1,234", "clips read with a separator");
    await page.getByRole("radio", { name: "K-14" }).click();
    check((await page.locator('[data-stat="RMS L / R"] .stat__value').textContent()) === "-6.0 / -6.0", "K-14 reads an RMS of 0.1 as -6.0");
    await page.getByRole("button", { name: "Reset stats" }).click();
    await page.waitForTimeout(100);
    check((await page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineResetStats").length)) === 1, "Reset stats calls orvellineResetStats");
    await page.context().close();
  }

  // The preview: the sample key, its wheel, and screenshots of the cards.
  {
    const page = await open("?tab=key", undefined, { viewport });
    await page.waitForFunction(() => document.querySelector(".key__name")?.textContent === "A minor");
    check((await page.locator(".key__code").first().textContent()) === "8A", "the preview shows A minor, 8A");
    const wheel = await page.locator("svg.wheel").getAttribute("aria-label");
    check(wheel === "Camelot wheel: 8A, mixes with 7A, 9A, 8B", `the wheel is named (${wheel})`);
    check((await page.locator(".wheel__seg--on").getAttribute("data-code")) === "8A", "the key's segment is on");
    await page.locator("section.card--key").screenshot({ path: path.join(shots, "key-card.png") });
    await page.click("#ovl-tab-loudness");
    await page.waitForTimeout(1200);
    await page.locator("section.card--loudness").screenshot({ path: path.join(shots, "loudness-card.png") });
    await page.click("#ovl-tab-bands");
    await page.getByRole("button", { name: "Sweep" }).click();
    check((await page.evaluate(() => localStorage.getItem("orvelline.bandsMore"))) === "1", "Sweep is stored as orvelline.bandsMore");
    check((await page.getByRole("slider", { name: "Frequency" }).getAttribute("aria-disabled")) !== null || (await page.locator(".knob--disabled").count()) >= 2, "the sweep knobs are disabled while the mode is Off");
    await page.locator("section.card--bands").screenshot({ path: path.join(shots, "bands-card.png") });
    await page.context().close();
    const grid = await open("?layout=grid", undefined, { viewport });
    await grid.waitForTimeout(1200);
    await grid.screenshot({ path: path.join(shots, "cards-grid.png") });
    await grid.context().close();
  }
} catch (e) {
  await finish(e);
}
await finish();
