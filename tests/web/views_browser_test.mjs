// The built page's themes, controls and views in Debian's chromium: the
// computed colours of every theme against Python's colorsys, the relays a
// later tab binds, the controls' keyboard rules, pixel probes of the wave and
// the goniometer, the scope settings sent, and screenshots into the build
// folder.
//
// usage: node views_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fixture, juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });
const themes = await fixture("themes.json");
const selectedTabId = (page) => page.locator('[role="tab"][aria-selected="true"]').getAttribute("id");

// The computed sRGB bytes of each colour token under the page's current theme.
const tokenColours = (page, names) =>
  page.evaluate((names) => {
    const probe = document.createElement("div");
    document.body.appendChild(probe);
    const out = {};
    for (const [name, css] of names) {
      probe.style.color = "";
      probe.style.color = css;
      out[name] = getComputedStyle(probe).color.match(/[\d.]+/g).slice(0, 3).map(Number);
    }
    probe.remove();
    return out;
  }, names);

try {
  // Every theme's nine triplets and its state colours, as the fixture has them.
  {
    const page = await open();
    const triplets = Object.keys(themes.tokens.gunmetal);
    const names = [
      ...triplets.map((t) => [t, `hsl(var(--${t}))`]),
      ...["on", "on-ink", "action", "warn"].map((t) => [t, `var(--${t})`]),
    ];
    let wrong = [];
    for (const id of themes.order) {
      await page.goto(page.url().replace(/\?.*$/, "") + `?theme=${id}`);
      await page.waitForSelector(".app");
      const got = await tokenColours(page, names);
      for (const [name] of names) {
        const want = themes.rgb[id][name];
        if (got[name].some((v, i) => Math.abs(v - want[i]) > 1)) wrong.push(`${id} ${name}: ${got[name]} not ${want}`);
      }
      const classes = await page.evaluate(() => [...document.documentElement.classList].filter((c) => c.startsWith("theme-")));
      const wantClasses = id === "vornlabs" ? [] : [`theme-${id}`];
      if (JSON.stringify(classes) !== JSON.stringify(wantClasses)) wrong.push(`${id} classes ${classes}`);
      const body = (await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).match(/\d+/g).map(Number);
      if (body.some((v, i) => Math.abs(v - themes.rgb[id].background[i]) > 1)) wrong.push(`${id} body ${body}`);
    }
    check(wrong.length === 0, `all ${themes.order.length} themes compute their colours and one class (${wrong.slice(0, 6).join("; ")})`);
    const stored = await page.evaluate(() => localStorage.getItem("orvelline.theme"));
    check(stored === themes.order.at(-1), `the theme is stored under orvelline.theme (${stored})`);
    await page.context().close();
  }

  // A stored theme comes back; an unknown one gives gunmetal.
  {
    const page = await open("", () => localStorage.setItem("orvelline.theme", "ember"));
    check(await page.evaluate(() => document.documentElement.classList.contains("theme-ember")), "a stored ember comes back");
    await page.context().close();
    const bad = await open("?theme=midnight", () => localStorage.setItem("orvelline.theme", "midnight"));
    check(await bad.evaluate(() => document.documentElement.classList.contains("theme-gunmetal")), "midnight gives gunmetal");
    await bad.context().close();
  }

  // A theme change redraws the canvases that draw only when their data
  // changes: the Stage pane and the loudness history, with no new frame
  // since, take the new theme's colours (their pixels change, and change
  // back with the first theme).
  {
    const page = await open("?layout=tabs&tab=analyser", juceStandIn({}), { viewport: { width: 1180, height: 980 } });
    const meters = { rmsL: 0.1, rmsR: 0.1, peakL: 0.5, peakR: 0.5, corr: 0.9, lufsM: -14, lufsS: -15, lufsI: -16 };
    for (let i = 0; i < 4; ++i) {
      await page.evaluate((t) => window.__JUCE__.backend.emitByBackend("orvellineMeters", t), JSON.stringify(meters));
      await page.waitForTimeout(100);
    }
    await page.getByRole("button", { name: "Stage", exact: true }).click();
    const pixels = (selector) => page.evaluate((s) => document.querySelector(s)?.toDataURL() ?? "", selector);
    const pick = async (theme) => {
      await page.locator(".settings__cog").click();
      await page.click(`.settings__theme[data-theme="${theme}"]`);
      await page.keyboard.press("Escape");
      await page.waitForTimeout(300);
    };
    for (const [tab, canvas] of [["analyser", ".stage__canvas"], ["loudness", ".history__canvas"]]) {
      await page.click(`#ovl-tab-${tab}`);
      await page.waitForTimeout(1200);
      const first = await pixels(canvas);
      await page.waitForTimeout(600);
      const still = (await pixels(canvas)) === first;
      await pick("ember");
      const ember = await pixels(canvas);
      await pick("gunmetal");
      const back = await pixels(canvas);
      check(first !== "" && still && ember !== first && back === first, `${canvas}: still without new data (${still}), redrawn for ember (${ember !== first}) and again for gunmetal (${back === first})`);
    }
    await page.context().close();
  }

  // The loudness history copies onto its canvas only the columns where its
  // curves moved (and the growth of flat curves at their oldest end once a
  // second): after frames that move and then flat ones (silence), it shows
  // what a whole drawing of the same samples shows (a target chosen and taken
  // back draws it whole).
  for (const [what, moving] of [["moving, then flat", 25], ["flat from the start", 0]]) {
    const page = await open("?layout=tabs&tab=loudness", juceStandIn({}), { viewport: { width: 1180, height: 980 } });
    for (let i = 0; i < 40; ++i) {
      const level = i < moving ? -40 + 1.5 * i + 4 * Math.sin(i) : -100;
      const frame = { lufsM: level, lufsS: i < moving ? level - 2 : -100, truePeakL: i < moving ? 10 ** ((level + 8) / 20) : 0, truePeakR: 0 };
      await page.evaluate((t) => window.__JUCE__.backend.emitByBackend("orvellineMeters", t), JSON.stringify(frame));
      await page.waitForTimeout(110);
    }
    await page.waitForTimeout(1300);
    // the canvas's pixels, kept in the page; then how far a second look differs
    const keep = () =>
      page.evaluate(() => {
        const c = document.querySelector(".history__canvas");
        window.__parts = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      });
    const compare = () =>
      page.evaluate(() => {
        const c = document.querySelector(".history__canvas");
        const now = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const was = window.__parts;
        let inked = 0;
        let most = 0;
        for (let i = 0; i < now.length; ++i) {
          most = Math.max(most, Math.abs(now[i] - was[i]));
          if (i % 4 === 3 && now[i] > 0) ++inked;
        }
        return { inked, most, same: now.length === was.length };
      });
    await keep();
    for (const name of [/Spotify/, /No target/]) {
      await page.getByRole("button", { name: "Loudness target" }).click();
      await page.getByRole("option", { name }).click();
      await page.waitForTimeout(200);
    }
    // the edges' smoothing may come out a few steps apart where the copied
    // parts were drawn within a clip (up to 10 seen); a part left stale or
    // missing is 200 and more apart
    const got = await compare();
    check(got.same && got.inked > 1000 && got.most <= 32, `${what}: the loudness history drawn in parts shows what it shows drawn whole (${JSON.stringify(got)})`);
    await page.context().close();
  }

  // Relays bound by a tab opened later show what the plug-in sent at start-up,
  // on the first opening and on every later one.
  {
    const page = await open(
      "",
      juceStandIn({
        sliders: {
          "output.gain": {
            properties: { start: -24, end: 24, skew: 1, name: "Output", label: "dB", numSteps: 481, interval: 0.1, parameterIndex: 34 },
            value: 5,
          },
        },
        toggles: { levelmatch: true },
        combos: { simulate: { choices: ["Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids"], index: 3 } },
      }),
    );
    await page.waitForFunction(() => document.getElementById("orv-output-gain")?.textContent === "5.0 dB");
    await page.waitForTimeout(200);
    const late = () =>
      page.evaluate(() => ["gain", "match", "simulate"].map((n) => document.getElementById(`orv-late-${n}`)?.textContent));
    const want = JSON.stringify(["5.0 dB", "true", "Clash in the low-mids"]);
    for (const round of ["first", "second"]) {
      await page.click("#ovl-tab-bands");
      await page.waitForSelector("#orv-late-gain", { state: "attached" });
      await page.waitForTimeout(300);
      const got = JSON.stringify(await late());
      check(got === want, `a late ${round} Bands tab shows the relays' values (${got})`);
      await page.click("#ovl-tab-analyser");
    }
    await page.context().close();
  }

  // The controls' keyboard rules, on the workspace tabs, the Scope view and
  // the Time window.
  {
    const page = await open("?layout=tabs", undefined, { viewport: { width: 1180, height: 980 } });
    const checked = (group) => page.locator(`[role="radiogroup"][aria-label="${group}"] [aria-checked="true"]`).textContent();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    // the preview's reference switches the view to Main / Ref once
    await page.waitForFunction(() => document.querySelector('[aria-label="Scope view"] [aria-checked="true"]')?.textContent === "Main / Ref");
    await page.locator('[aria-label="Scope view"] [aria-checked="true"]').focus();
    await page.keyboard.press("ArrowRight");
    check((await checked("Scope view")) === "L / R" && (await focused()) === "L / R", "ArrowRight on the last segment wraps to the first and focuses it");
    await page.keyboard.press("ArrowUp");
    check((await checked("Scope view")) === "Main / Ref", "ArrowUp on the first segment wraps to the last");
    await page.keyboard.press("Home");
    check((await checked("Scope view")) === "L / R", "Home chooses the first segment");
    await page.keyboard.press("End");
    check((await checked("Scope view")) === "Main / Ref", "End chooses the last segment");
    const tabOrder = await page.locator('[aria-label="Scope view"] [role="radio"]').evaluateAll((b) => b.map((x) => x.tabIndex));
    check(JSON.stringify(tabOrder) === "[-1,-1,0]", `only the chosen segment is in the tab order (${tabOrder})`);
    const beats = await page.locator('[aria-label="Update on beat"] [role="radio"]').evaluateAll((b) => b.map((x) => [x.tabIndex, x.getAttribute("aria-checked")]));
    check(JSON.stringify(beats[0]) === '[0,"false"]' && beats.every((b) => b[1] === "false"), "with nothing chosen the first segment takes the focus and none is checked");

    await page.locator("#ovl-tab-analyser").focus();
    await page.keyboard.press("ArrowLeft");
    check((await selectedTabId(page)) === "ovl-tab-assistant" && (await page.evaluate(() => document.activeElement?.id)) === "ovl-tab-assistant", "ArrowLeft on the first tab selects and focuses the last");
    await page.keyboard.press("ArrowRight");
    check((await selectedTabId(page)) === "ovl-tab-analyser", "ArrowRight on the last tab wraps to the first");
    await page.keyboard.press("End");
    await page.keyboard.press("Home");
    check((await selectedTabId(page)) === "ovl-tab-analyser", "End and Home move to the ends");
    await page.waitForTimeout(400); // the thumb slides
    const thumb = await page.evaluate(() => {
      const t = document.querySelector(".tabbar__thumb").getBoundingClientRect();
      const on = document.querySelector(".tabbar__tab--on").getBoundingClientRect();
      return [Math.round(t.left - on.left), Math.round(t.width - on.width)];
    });
    check(Math.abs(thumb[0]) <= 1 && Math.abs(thumb[1]) <= 1, `the thumb sits under the chosen tab (${thumb})`);

    const time = page.getByRole("button", { name: "Time window" });
    const timeTop = () => time.evaluate((e) => e.getBoundingClientRect().top);
    const closedTop = await timeTop();
    await time.click();
    const menu = page.locator('[role="listbox"]');
    // low in the window the menu opens upwards, and nothing scrolls
    const opened = await page.evaluate(() => [document.querySelector('[role="listbox"]').getBoundingClientRect().bottom, document.querySelector('[aria-label="Time window"]').getBoundingClientRect().top]);
    check(opened[1] === closedTop && opened[0] <= opened[1], `the open menu moves nothing under the pointer (button at ${closedTop}, then ${opened[1]}; menu ends at ${opened[0]})`);
    const active = () => page.evaluate(() => {
      const m = document.querySelector('[role="listbox"]');
      return m === null ? null : document.getElementById(m.getAttribute("aria-activedescendant"))?.textContent;
    });
    check((await page.evaluate(() => document.activeElement?.getAttribute("role"))) === "listbox", "the open menu takes the focus");
    check((await active()) === "100ms", "the highlight starts on the current option");
    for (let i = 0; i < 4; ++i) await page.keyboard.press("ArrowUp");
    check((await active()) === "20ms", "ArrowUp stops at the first option (no wrap)");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowDown");
    check((await active())?.startsWith("4 bars"), "End goes to the last and ArrowDown stays there");
    const hint = await page.locator('[role="option"]').last().locator(".dd__hint").textContent();
    check(hint === "from the beat", `bar options carry the hint (${hint})`);
    await page.keyboard.press("Tab");
    check((await menu.count()) === 0 && (await time.textContent()).includes("100ms"), "Tab closes the menu without choosing");
    await time.focus();
    await page.keyboard.press("ArrowDown");
    check((await menu.count()) === 1, "ArrowDown on the closed button opens the menu");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    check((await menu.count()) === 0 && (await time.textContent()).includes("250ms"), "Enter chooses the highlighted option");
    check((await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "Time window", "choosing focuses the button again");
    await time.click();
    await page.mouse.click(1100, 900);
    check((await menu.count()) === 0, "a press outside closes the menu");
    await time.click();
    await page.keyboard.press("Escape");
    check((await menu.count()) === 0 && (await time.textContent()).includes("250ms"), "Escape closes the menu");
    await page.context().close();
  }

  // Each Time choice sends its scope settings, with the beat gate as anchor
  // and the pane's view.
  {
    const page = await open("?layout=grid", juceStandIn({}), { viewport: { width: 1180, height: 980 } });
    const lastScope = () => page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineSetScope").at(-1)?.params[0]);
    await page.waitForFunction(() => window.__invoked.some((c) => c.name === "orvellineSetScope"));
    const first = await lastScope();
    check(JSON.stringify(first) === JSON.stringify({ windowMs: 100, windowBeats: 0, windowBars: 0, anchorBeat: 1, trigger: true, view: "lr" }), `the scope settings go out at start (${JSON.stringify(first)})`);
    await page.getByRole("radio", { name: "2", exact: true }).click();
    const want = {
      "20ms": [20, 0, 0], "50ms": [50, 0, 0], "100ms": [100, 0, 0], "250ms": [250, 0, 0], "500ms": [500, 0, 0], "1s": [1000, 0, 0], "2s": [2000, 0, 0],
      "1 beat": [100, 1, 0], "1 bar": [100, 0, 1], "2 bars": [100, 0, 2], "4 bars": [100, 0, 4],
    };
    const wrong = [];
    for (const [label, [ms, beats, bars]] of Object.entries(want)) {
      await page.getByRole("button", { name: "Time window" }).click();
      await page.locator('[role="option"]', { hasText: label }).first().click();
      await page.waitForTimeout(50);
      const got = await lastScope();
      const expected = { windowMs: ms, windowBeats: beats, windowBars: bars, anchorBeat: 2, trigger: true, view: "lr" };
      if (JSON.stringify(got) !== JSON.stringify(expected)) wrong.push(`${label}: ${JSON.stringify(got)}`);
    }
    check(wrong.length === 0, `each Time choice sends its settings (${wrong.join("; ")})`);
    await page.getByRole("button", { name: "Trigger" }).click();
    await page.getByRole("radio", { name: "Mid / Side" }).click();
    await page.waitForTimeout(50);
    const last = await lastScope();
    check(last.trigger === false && last.view === "ms", `Trigger and the view go out too (${JSON.stringify(last)})`);

    // Pixel probes: a constant +0.5 wave lies on the +0.5 grid line; a
    // left-only sine runs along the goniometer's L diagonal.
    await page.getByRole("radio", { name: "L / R" }).click();
    await page.evaluate(() => {
      const b64 = (values) => {
        const bytes = new Uint8Array(new Float32Array(values).buffer);
        let text = "";
        for (const b of bytes) text += String.fromCharCode(b);
        return btoa(text);
      };
      const wave = new Array(2000).fill(0.5);
      const scope = [];
      for (let i = 0; i < 512; ++i) scope.push(0.8 * Math.sin((2 * Math.PI * 3 * i) / 512), 0);
      window.__JUCE__.backend.emitByBackend(
        "orvellineMeters",
        JSON.stringify({ rmsL: 0.5, wave: b64(wave), scope: b64(scope), waveMs: 100, refActive: false, transport: { playing: false, bpm: 120, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 } }),
      );
    });
    await page.waitForTimeout(200);
    const wave = await page.evaluate(() => {
      const c = document.querySelector(".osc__canvas");
      const h = c.height;
      const ctx = c.getContext("2d");
      const ph = h - 26;
      const cy = 8 + ph / 2;
      const line = cy - 0.5 * (ph / 2) * 0.94;
      const x = Math.round(c.width * 0.37);
      const col = ctx.getImageData(x, 0, 1, h).data;
      let best = -1;
      let bestRow = -1;
      for (let y = 8; y < 8 + ph; ++y) {
        const v = ((col[4 * y] + col[4 * y + 1] + col[4 * y + 2]) * col[4 * y + 3]) / 255;
        if (v > best) [best, bestRow] = [v, y];
      }
      return { line, bestRow, best };
    });
    check(Math.abs(wave.bestRow + 0.5 - wave.line) <= 1, `a +0.5 wave lies on the +0.5 grid line (row ${wave.bestRow}, line ${wave.line.toFixed(1)})`);
    const gonio = await page.evaluate(() => {
      const c = document.querySelector(".scope__canvas");
      const ctx = c.getContext("2d");
      const cx = c.width / 2;
      const cy = c.height / 2;
      const k = Math.SQRT1_2 * 0.95 * 0.46 * Math.min(c.width, c.height);
      // brightest pixel in a 5 x 5 patch around a point
      const at = (x, y) => {
        const d = ctx.getImageData(Math.round(x) - 2, Math.round(y) - 2, 5, 5).data;
        let m = 0;
        for (let i = 0; i < d.length; i += 4) m = Math.max(m, ((d[i] + d[i + 1] + d[i + 2]) * d[i + 3]) / 255);
        return m;
      };
      return {
        upperLeft: at(cx - 0.5 * k, cy - 0.5 * k),
        lowerRight: at(cx + 0.5 * k, cy + 0.5 * k),
        upperRight: at(cx + 0.5 * k, cy - 0.5 * k),
        lowerLeft: at(cx - 0.5 * k, cy + 0.5 * k),
      };
    });
    check(
      gonio.upperLeft > gonio.upperRight + 150 && gonio.lowerRight > gonio.lowerLeft + 150,
      `a left-only sine draws along the L diagonal, upper left to lower right (${JSON.stringify(gonio)})`,
    );


    // Main / Ref: the reference's trace only while a reference is active.
    await page.getByRole("radio", { name: "Main / Ref" }).click();
    const refRow = async (refActive) => {
      await page.evaluate((refActive) => {
        const b64 = (values) => {
          const bytes = new Uint8Array(new Float32Array(values).buffer);
          let text = "";
          for (const b of bytes) text += String.fromCharCode(b);
          return btoa(text);
        };
        window.__JUCE__.backend.emitByBackend(
          "orvellineMeters",
          JSON.stringify({ wave: b64(new Array(2000).fill(0)), waveRef: b64(new Array(2000).fill(0.5)), waveMs: 100, refActive,
            refSource: refActive ? "Sidechain" : "None", transport: { playing: false, bpm: 120, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 } }),
        );
      }, refActive);
      await page.waitForTimeout(150);
      return page.evaluate(() => {
        const c = document.querySelector(".osc__canvas");
        const ph = c.height - 26;
        const y = Math.round(8 + ph / 2 - 0.5 * (ph / 2) * 0.94);
        const d = c.getContext("2d").getImageData(0, y - 1, c.width, 3).data;
        let strong = 0;
        for (let i = 3; i < d.length; i += 4) strong += d[i] > 120;
        return strong;
      });
    };
    const without = await refRow(false);
    const withRef = await refRow(true);
    check(without === 0 && withRef > 500, `the reference trace shows only with an active reference (${without}, then ${withRef} pixels)`);
    // A capped beat window: "4 bars" at 120 BPM cut to 131,072 frames at
    // 48 kHz (2.73 s). The beat lines fall every 500 ms inside it (five),
    // not at 16 equal divisions.
    await page.evaluate(() => {
      const b64 = (values) => {
        const bytes = new Uint8Array(new Float32Array(values).buffer);
        let text = "";
        for (const b of bytes) text += String.fromCharCode(b);
        return btoa(text);
      };
      window.__JUCE__.backend.emitByBackend(
        "orvellineMeters",
        JSON.stringify({ wave: b64(new Array(2400).fill(0)), waveMs: (131072 * 1000) / 48000, waveBeats: 16, waveAnchored: true,
          transport: { playing: false, bpm: 120, ppq: 0, barStart: 0, sigNum: 4, sigDen: 4 } }),
      );
    });
    await page.waitForTimeout(200);
    const beatColumns = await page.evaluate(() => {
      const c = document.querySelector(".osc__canvas");
      const ctx = c.getContext("2d");
      const row = Math.round(8 + (c.height - 26) * 0.3);
      // the strongest alpha of each column over a dash period; a beat line
      // (35 %) stands out of the grid (10 %) even when it is spread over two
      // columns
      const alpha = new Array(c.width).fill(0);
      for (let dy = 0; dy < 6; ++dy) {
        const d = ctx.getImageData(0, row + dy, c.width, 1).data;
        for (let x = 0; x < c.width; ++x) alpha[x] = Math.max(alpha[x], d[4 * x + 3]);
      }
      const cols = [];
      for (let x = 9; x < c.width - 9; ++x) if (alpha[x] + Math.max(alpha[x - 1], alpha[x + 1]) > 60) cols.push(x);
      // one entry per line: columns closer than 3 px belong to one line
      const lines = [];
      for (const x of [...new Set(cols)].sort((a, b) => a - b)) if (lines.length === 0 || x - lines.at(-1) > 2) lines.push(x);
      return { lines, width: c.width };
    });
    const pw = beatColumns.width - 16;
    const windowMs = (131072 * 1000) / 48000;
    const wantLines = [1, 2, 3, 4, 5].map((k) => 8 + (pw * 500 * k) / windowMs);
    const linesOk = beatColumns.lines.length === 5 && beatColumns.lines.every((x, i) => Math.abs(x - wantLines[i]) <= 2);
    check(linesOk, `a cut beat window draws a line every beat (${beatColumns.lines} against ${wantLines.map(Math.round)})`);
    await page.context().close();
  }

  // The header at the editor's default size and at its minimum: the pill and
  // the instance name on one line each, the settings button in view, no
  // horizontal scroll bar; a few of the layout's breakpoints; screenshots.
  {
    const standIn = juceStandIn({
      answers: { orvellineGetPeers: { self: { id: 3, name: "Orvelline 3 Lead Vocal Bus", colour: "#ff9a3c" }, peers: [], refPeer: "" } },
    });
    for (const [width, height] of [[1180, 980], [900, 700]]) {
      const page = await open("", standIn, { viewport: { width, height } });
      await page.waitForFunction(() => (document.querySelector(".name-input")?.value ?? "") !== "");
      await page.evaluate((p) => {
        window.__JUCE__.backend.emitByBackend("orvellineMeters", JSON.stringify({ transport: { playing: true, bpm: 120.5, ppq: 37.2, barStart: 36, sigNum: 4, sigDen: 4 } }));
      });
      await page.waitForTimeout(150);
      const header = await page.evaluate(() => {
        const lines = (el) => {
          const r = el.getBoundingClientRect();
          const lh = parseFloat(getComputedStyle(el).lineHeight) || 16;
          return { h: r.height, lh, text: el.textContent };
        };
        const cog = document.querySelector(".settings__cog").getBoundingClientRect();
        return {
          pill: lines(document.querySelector(".transport__text")),
          // the compare group (name, picker, capture, pill) keeps one row
          name: (() => {
            const g = document.querySelector(".compare").getBoundingClientRect();
            const field = document.querySelector(".name-input");
            return { h: g.height, lh: field.getBoundingClientRect().height, text: field.value };
          })(),
          cog: [cog.left, cog.right, cog.top, cog.bottom],
          scroll: document.documentElement.scrollWidth - document.documentElement.clientWidth,
          tabsTop: document.querySelector(".tabbar")?.getBoundingClientRect().top ?? -1,
          iconBottom: document.querySelector(".header__icon").getBoundingClientRect().bottom,
        };
      });
      check(header.pill.h < 1.5 * header.pill.lh && header.pill.text === "120.5 BPM · bar 10.2", `${width}: the pill is one line (${JSON.stringify(header.pill)})`);
      check(header.name.h < 1.5 * header.name.lh, `${width}: the instance name and the compare group are one row (${JSON.stringify(header.name)})`);
      check(header.cog[1] <= width && header.cog[0] >= 0 && header.cog[3] <= height, `${width}: the settings button is in view (${header.cog})`);
      check(header.scroll <= 0, `${width}: no horizontal scroll bar (${header.scroll})`);
      const secondRow = header.tabsTop >= header.iconBottom;
      check(secondRow === width < 1100, `${width}: the tab bar ${width < 1100 ? "moves to a second row" : "stays in the header's row"}`);
      await page.locator("header").screenshot({ path: path.join(shots, `header-${width}.png`) });
      await page.screenshot({ path: path.join(shots, `page-${width}x${height}.png`) });
      await page.context().close();
    }

    // The focus layout's rail goes below the analyser under 1100 px; tool
    // bars wrap at 880 px.
    for (const [width, oneColumn] of [[1200, false], [1000, true]]) {
      const page = await open("?layout=focus", undefined, { viewport: { width, height: 800 } });
      const [a, r] = await page.evaluate(() => [".card--scope", ".rail"].map((s) => document.querySelector(s).getBoundingClientRect().left));
      check((Math.abs(a - r) < 1) === oneColumn, `${width}: the rail is ${oneColumn ? "below" : "beside"} the analyser (${a}, ${r})`);
      await page.context().close();
    }
    for (const [width, wrap] of [[900, "nowrap"], [860, "wrap"]]) {
      const page = await open("", undefined, { viewport: { width, height: 700 } });
      const got = await page.evaluate(() => getComputedStyle(document.querySelector('.card > .hbar[aria-label="Analyser"]')).flexWrap);
      check(got === wrap, `${width}: the analyser tool bar is ${wrap} (${got})`);
      await page.context().close();
    }
  }

  // Screenshots of the Wave pane, the Phase card and the header in two themes.
  for (const theme of ["gunmetal", "ember"]) {
    const page = await open(`?layout=grid&theme=${theme}`, undefined, { viewport: { width: 1180, height: 980 } });
    await page.waitForTimeout(300);
    await page.locator(".pane--wave").screenshot({ path: path.join(shots, `wave-${theme}.png`) });
    await page.locator(".card--phase").screenshot({ path: path.join(shots, `phase-${theme}.png`) });
    await page.locator("header").screenshot({ path: path.join(shots, `header-${theme}.png`) });
    await page.context().close();
  }
} catch (e) {
  await finish(e);
}
await finish();
