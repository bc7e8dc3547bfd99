// The built page in the browser preview (no plug-in), driven through Debian's
// chromium with playwright-core: the preview feeds tick, the three layouts,
// the tab kept across a reload, and the fall-back from bad stored values.
//
// usage: node page_browser_test.mjs <built page folder> [chromium]
import { fixture, juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish, origin } = await startBrowserTest();
const fixtures = await fixture("floats.json");
const count = (page, selector) => page.locator(selector).count();
const selectedTab = (page) => page.locator('[role="tab"][aria-selected="true"]').textContent();

try {
  // The preview feeds tick: the transport moves and the meter frames keep coming.
  {
    const page = await open();
    const ppq = () => page.locator(".pill--transport").getAttribute("data-ppq");
    const first = await ppq();
    await page.waitForTimeout(1100); // the pill shows the position of its newest beat
    const second = await ppq();
    check(Number(second) > Number(first), `the preview transport moves (${first} -> ${second})`);
    check((await page.locator(".pill--transport").textContent()).includes("124 BPM"), "the preview plays at 124 BPM");
    check((await page.locator("#orv-version").textContent()) === "preview", "the preview has no plug-in version");
    // Ctrl+Shift+D in the preview does not claim that anything was saved.
    await page.keyboard.press("Control+Shift+D");
    const note = page.locator(".debug-note");
    await note.waitFor();
    check((await note.textContent()) === "Saving a debug report needs the plug-in.", "the debug shortcut says saving needs the plug-in");
    check((await note.getAttribute("role")) === "status", "the debug note is a status");
    await page.context().close();
  }

  // Tabs (the default): a tab bar of seven, one card, no focus buttons.
  {
    const page = await open();
    check((await count(page, '[role="tablist"][aria-label="Workspace"] [role="tab"]')) === 7, "the tabs layout has seven workspace tabs");
    check((await selectedTab(page)) === "Analyser", "it starts on the Analyser tab");
    check((await count(page, "main.main--tabs.main--one section.card")) === 1, "one card shows");
    check((await page.locator("main").getAttribute("id")) === "ovl-panel-analyser", "the panel is labelled by its tab");
    check((await count(page, ".card__focus")) === 0, "no focus buttons in the tabs layout");
    await page.click("#ovl-tab-assistant");
    check((await count(page, "section.card--assistant")) === 1, "the assistant card shows in the tabs layout");
    // Displays: the last one on cannot be turned off.
    await page.click("#ovl-tab-analyser");
    for (const name of ["Wave", "Spectrum", "Space"]) await page.getByRole("button", { name, exact: true }).click();
    check((await page.getByRole("button", { name: "Space", exact: true }).getAttribute("aria-pressed")) === "true", "the last display shown stays on");
    check((await count(page, ".pane")) === 1 && (await count(page, ".pane--space")) === 1, "only the Space pane shows");
    // Beat: clicking the chosen beat again runs free.
    const beat3 = page.getByRole("radio", { name: "3", exact: true });
    await beat3.click();
    check((await beat3.getAttribute("aria-checked")) === "true", "beat 3 gates the displays");
    await beat3.click();
    check((await count(page, '[aria-label="Update on beat"] [aria-checked="true"]')) === 0, "a second click runs free");
    await page.getByRole("button", { name: "Hold", exact: true }).click();
    check((await count(page, 'button:text-is("Held")')) === 1, "Hold reads Held while on");
    await page.context().close();
  }

  // Grid: no tab bar, no assistant card, focus buttons; Escape ends a focus.
  {
    const page = await open("?layout=grid");
    check((await count(page, '[role="tablist"]')) === 0, "the grid layout has no tab bar");
    check((await count(page, "section.card--assistant")) === 0, "the grid layout has no assistant card");
    check((await count(page, "main > .column > section.card")) === 4, "phase, loudness, key and depth share a column");
    check((await count(page, "section.card")) === 6, "six cards in the grid");
    const focus = page.locator("section.card--key .card__focus");
    check((await focus.getAttribute("title")) === "Fill the window with this panel", "a focus button per titled card");
    await focus.click();
    check((await count(page, "main.main--focus section.card--key.card--focus")) === 1, "the focus button focuses its card");
    check((await focus.textContent()) === "⤡" && (await focus.getAttribute("aria-pressed")) === "true", "the focused card's button reads back");
    await page.keyboard.press("Escape");
    check((await count(page, ".card--focus")) === 0, "Escape ends the card focus");
    await page.context().close();
  }

  // Focus: the rail and one display chosen from a segmented control.
  {
    const page = await open("?layout=focus");
    check((await count(page, "main.main--rail > aside.rail > section.card")) === 4, "the focus layout puts four cards in the rail");
    check((await count(page, '[role="radiogroup"][aria-label="Display"] [role="radio"]')) === 4, "a Display choice of four");
    check((await count(page, ".pane")) === 1 && (await count(page, ".pane--spectrum")) === 1, "Spectrum is the one display at first");
    await page.getByRole("radio", { name: "Stage" }).click();
    check((await count(page, ".pane")) === 1 && (await count(page, ".pane--stage")) === 1, "choosing Stage shows only Stage");
    await page.context().close();
  }

  // The tab is kept across a reload; the query key tab comes first.
  {
    const page = await open();
    await page.click("#ovl-tab-key");
    check((await page.evaluate(() => localStorage.getItem("orvelline.tab"))) === "key", "the tab is stored under orvelline.tab");
    await page.reload();
    await page.waitForSelector(".app");
    check((await selectedTab(page)) === "Key", "the Key tab is back after a reload");
    check((await count(page, "section.card--key")) === 1, "with its card");
    await page.goto(`${origin}/?tab=bands`);
    await page.waitForSelector(".app");
    check((await selectedTab(page)) === "Bands", "the query key tab wins over the stored one");
    await page.context().close();
  }


  // With a stand-in for the plug-in's integration object: the JUCE module is
  // loaded, a native call and the output-gain relay round-trip, and meters
  // events reach the meters store through one listener on the event.
  {
    const scope = fixtures.ramp.text;
    const page = await open(
      "",
      juceStandIn({
        answers: { orvellineGetInfo: { name: "Orvelline", company: "VornLabs", version: "0.17.0", format: "Standalone", host: "" } },
        sliders: {
          "output.gain": {
            properties: { start: -24, end: 24, skew: 1, name: "Output", label: "dB", numSteps: 481, interval: 0.1, parameterIndex: 10 },
            value: 3,
          },
        },
      }),
    );
    await page.waitForFunction(() => document.getElementById("orv-info")?.textContent === "Orvelline · 0.17.0 · Standalone");
    check(true, "a native call round-trips through the JUCE module");
    check((await page.locator("#orv-version").textContent()) === "v0.17.0", "the version comes from the plug-in");
    await page.waitForFunction(() => document.getElementById("orv-output-gain")?.textContent === "3.0 dB");
    check(true, "the output gain shows the relay's value");
    await page.evaluate(() => {
      const input = document.getElementById("orv-output-gain-input");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "0.75");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const gainSet = await page.evaluate(() => window.__relaySets.filter((s) => s.id === "__juce__slideroutput.gain" && s.eventType === "valueChanged").at(-1)?.value);
    check(gainSet === 12, `moving the slider hands the relay 12 dB (${gainSet})`);
    const emit = (payload) =>
      page.evaluate((p) => window.__JUCE__.backend.emitByBackend("orvellineMeters", JSON.stringify(p)), payload);
    for (let i = 0; i < 5; ++i)
      await emit({ rmsL: 0.5, refSource: "Peer", hostMs: 0.25, scope, transport: { playing: true, bpm: 90, ppq: 9.5 + 0.25 * i, barStart: 8, sigNum: 4, sigDen: 4 } });
    await emit({});
    await page.waitForTimeout(700);
    const status = JSON.parse(await page.locator("#orv-meters").textContent());
    check(status.frames === 5, `five meter frames reached the store, the empty one skipped (${status.frames})`);
    check(status.hostMs === 0.25 && status.scope === 64 && status.refSource === "none", `the frames were normalised (${JSON.stringify(status)})`);
    // An array the plug-in marks as repeated is the last one it sent whole.
    await emit({ rmsL: 0.5, scope: "=", transport: { playing: true, bpm: 90, ppq: 10.5, barStart: 8, sigNum: 4, sigDen: 4 } });
    await page.waitForTimeout(700);
    const marked = JSON.parse(await page.locator("#orv-meters").textContent());
    check(marked.frames === 6 && marked.scope === 64, `a repeat mark gives the last scope (${JSON.stringify(marked)})`);
    const pill = await page.locator(".pill--transport").textContent();
    check(pill === "90 BPM · bar 3.3", `the transport pill follows the plug-in's transport (${pill})`);
    // Beat 3 clicked twice: the trace gets the gate and then free running.
    const beat3 = page.getByRole("radio", { name: "3", exact: true });
    await beat3.click();
    await beat3.click();
    await page.waitForTimeout(100);
    const traces = await page.evaluate(() =>
      window.__invoked.filter((c) => c.name === "orvellineDebug" && c.params[0]?.action === "trace").map((c) => c.params[0].line),
    );
    check(JSON.stringify(traces) === JSON.stringify(["beat gate 3", "beat gate free"]), `the beat choice goes into the trace (${traces})`);
    const registrations = await page.evaluate(() => window.__registrations.filter((id) => id === "orvellineMeters").length);
    check(registrations === 1, `one listener on the meters event (${registrations})`);
    await page.context().close();
  }

  // Bad stored and queried values fall back to the defaults.
  {
    const page = await open("", () => localStorage.setItem("orvelline.tab", "foo"));
    check((await selectedTab(page)) === "Analyser", 'a stored tab "foo" starts on Analyser');
    await page.context().close();
    const bad = await open("?layout=diagonal&tab=nowhere");
    check((await count(bad, "main.main--tabs")) === 1 && (await selectedTab(bad)) === "Analyser", "an unknown layout and tab give tabs on Analyser");
    await bad.context().close();
    const locked = await open("", () => {
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new Error("storage is switched off");
        },
      });
    });
    check((await selectedTab(locked)) === "Analyser", "without storage the page starts on Analyser");
    await locked.click("#ovl-tab-phase");
    check((await selectedTab(locked)) === "Phase", "and tabs still change");
    await locked.context().close();
  }
} catch (e) {
  await finish(e);
}
await finish();
