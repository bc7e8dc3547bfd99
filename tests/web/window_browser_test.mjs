// The page in the window, in Debian's chromium at 1180 × 980 and 900 × 700:
// every tab's plots fill their card and grow with the window, no two visible
// text boxes intersect and no text is cut by the window or by the box that
// holds it, the help boxes stay inside the window, and a display setting
// (the spectrum's Slope) never moves a measurement. A screenshot of every tab
// at both sizes goes to the screenshot folder.
//
// usage: node window_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });

const sizes = [
  [1180, 980],
  [900, 700],
];
const tabs = ["analyser", "loudness", "key", "depth", "phase", "bands", "assistant"];

// Each tab's plots (a canvas, or the key's wheel) and the least share of the
// card's height each takes at either size. The analyser's panes share the
// card by their flex values (spectrum 2.2, wave 1); the others have one plot
// that takes what its card leaves.
const plots = {
  analyser: { spectrum: [".pane--spectrum .spec__canvas", 0.3], wave: [".osc__canvas", 0.12], space: [".space__canvas", 0.6] },
  loudness: { history: [".history__canvas", 0.7] },
  key: { wheel: ["svg.wheel", 0.3] },
  phase: { goniometer: [".scope__canvas", 0.5] },
  bands: { spectrum: [".spec__canvas", 0.35] },
};

// In the page: every visible text box (one per line of each text node) with
// whether a box that clips it (or the window) cuts it, and every pair of
// boxes from different text nodes that intersect. Text hidden for screen
// readers only (clipped to nothing) is not shown and not counted. A box
// inside a container that scrolls vertically may run past that container
// (it is scrolled to), but not past its sides.
function textProbe() {
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const clipOf = (el) => {
    const r = { left: 0, top: 0, right: vw, bottom: vh };
    for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const b = a.getBoundingClientRect();
      const scrollsX = (cs.overflowX === "auto" || cs.overflowX === "scroll") && a.scrollWidth > a.clientWidth + 1;
      const scrollsY = (cs.overflowY === "auto" || cs.overflowY === "scroll") && a.scrollHeight > a.clientHeight + 1;
      if (cs.overflowX !== "visible" && !scrollsX) {
        r.left = Math.max(r.left, b.left);
        r.right = Math.min(r.right, b.right);
      }
      if (cs.overflowY !== "visible" && !scrollsY) {
        r.top = Math.max(r.top, b.top);
        r.bottom = Math.min(r.bottom, b.bottom);
      }
      if (scrollsY) {
        r.top = -Infinity;
        r.bottom = Infinity;
      }
      if (cs.position === "fixed") break;
    }
    return r;
  };
  const shownToEye = (el) => {
    if (!el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    if (el.closest("script, style, title, noscript, option")) return false;
    for (let a = el; a; a = a.parentElement) if (getComputedStyle(a).clip.startsWith("rect")) return false;
    return true;
  };
  const boxes = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let id = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode(), ++id) {
    if (!/\S/.test(n.data)) continue;
    const el = n.parentElement;
    if (el === null || !shownToEye(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const clip = clipOf(el);
    const name = `"${n.data.trim().slice(0, 32)}" (${typeof el.className === "string" && el.className !== "" ? el.className : el.tagName.toLowerCase()})`;
    for (const q of range.getClientRects()) {
      if (q.width < 1 || q.height < 1) continue;
      const cut = q.left < clip.left - 1 || q.right > clip.right + 1 || q.top < clip.top - 1 || q.bottom > clip.bottom + 1;
      boxes.push({ id, name, left: q.left, top: q.top, right: q.right, bottom: q.bottom, cut });
    }
  }
  const overlaps = [];
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.id === b.id) continue;
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      // Stacked lines set tighter than their glyphs' boxes touch by a pixel or two.
      if (w > 1 && h > 2) overlaps.push(`${a.name} × ${b.name} by ${w.toFixed(0)}×${h.toFixed(0)} px`);
    }
  const cuts = boxes.filter((b) => b.cut).map((b) => `${b.name} at ${Math.round(b.left)},${Math.round(b.top)}-${Math.round(b.right)},${Math.round(b.bottom)}`);
  return { count: boxes.length, overlaps, cuts };
}

// The shown card's box, whether it scrolls, and its plots' heights.
const cardGeometry = (page, selectors) =>
  page.evaluate((selectors) => {
    const card = document.querySelector("main .card");
    const box = card.getBoundingClientRect();
    const heights = {};
    for (const [name, sel] of Object.entries(selectors)) {
      const el = card.querySelector(sel);
      heights[name] = el === null ? 0 : el.getBoundingClientRect().height;
    }
    return {
      height: box.height,
      scrolls: card.scrollHeight > card.clientHeight + 1 || card.scrollWidth > card.clientWidth + 1,
      pageScrolls: document.documentElement.scrollWidth > window.innerWidth || document.documentElement.scrollHeight > window.innerHeight,
      heights,
    };
  }, selectors);

const probeText = async (page, where) => {
  const r = await page.evaluate(textProbe);
  check(r.count > 10 && r.overlaps.length === 0, `${where}: none of ${r.count} text boxes intersect another (${r.overlaps.slice(0, 4).join("; ")})`);
  check(r.cuts.length === 0, `${where}: no text is cut (${r.cuts.slice(0, 4).join("; ")})`);
};

const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");

try {
  // Every tab at both sizes, in the preview (its sample frames fill every view).
  const seen = {};
  for (const [width, height] of sizes) {
    const size = `${width}x${height}`;
    const page = await open("?layout=tabs&tab=analyser", undefined, { viewport: { width, height } });
    for (const tab of tabs) {
      await page.click(`#ovl-tab-${tab}`);
      await page.waitForSelector(`#ovl-panel-${tab} .card`);
      await page.waitForTimeout(700);
      // no pointer over the page (no hover, no tooltip)
      await page.mouse.move(width - 2, height - 2);
      await page.screenshot({ path: path.join(shots, `window-${tab}-${size}.png`) });
      await probeText(page, `${size} ${tab}`);
      const g = await cardGeometry(page, Object.fromEntries(Object.entries(plots[tab] ?? {}).map(([n, [sel]]) => [n, sel])));
      check(!g.scrolls && !g.pageScrolls, `${size} ${tab}: the card fits the window (card scrolls ${g.scrolls}, page scrolls ${g.pageScrolls})`);
      for (const [name, [, least]] of Object.entries(plots[tab] ?? {})) {
        const share = g.heights[name] / g.height;
        check(share >= least, `${size} ${tab}: the ${name} takes ${(100 * share).toFixed(0)} % of the card's height (${g.heights[name].toFixed(0)} of ${g.height.toFixed(0)} px; at least ${100 * least} %)`);
        (seen[`${tab} ${name}`] ??= []).push(g.heights[name]);
      }

      // Every help box of the tab, opened in turn, stays inside the window.
      const helps = await page.locator(`#ovl-panel-${tab} details.info`).count();
      for (let i = 0; i < helps; ++i) {
        const info = page.locator(`#ovl-panel-${tab} details.info`).nth(i);
        const panel = await info.getAttribute("data-panel");
        await info.locator("summary").click();
        await page.waitForTimeout(100);
        const box = await info.locator(".info__body").boundingBox();
        check(box !== null && box.x >= 0 && box.x + box.width <= width && box.y >= 0 && box.y + box.height <= height,
          `${size} ${tab}: the ${panel} help box is inside the window (${box && [box.x, box.y, box.x + box.width, box.y + box.height].map(Math.round)})`);
        if (tab === "analyser" && panel === "space") await page.screenshot({ path: path.join(shots, `window-space-help-${size}.png`) });
        await info.locator("summary").click();
      }
    }

    // The Phase card with the level match on: its line stays clear of the
    // goniometer and the meters' scale.
    await page.click("#ovl-tab-phase");
    await page.getByRole("button", { name: "Level match" }).click();
    await page.waitForSelector(".card--phase .match");
    await page.mouse.move(width - 2, height - 2);
    await probeText(page, `${size} phase with the level match`);
    const [match, scope] = await page.evaluate(() => [".card--phase .match", ".card--phase .scope__row"].map((s) => document.querySelector(s).getBoundingClientRect().toJSON()));
    const apart = match.bottom <= scope.top + 1 || match.top >= scope.bottom - 1 || match.left >= scope.right - 1 || match.right <= scope.left + 1;
    check(apart, `${size}: the level-match line stays off the goniometer and the meters (${[match.left, match.top, match.right, match.bottom].map(Math.round)} vs ${[scope.left, scope.top, scope.right, scope.bottom].map(Math.round)})`);
    await page.screenshot({ path: path.join(shots, `window-phase-levelmatch-${size}.png`) });

    // The spectrum's Focus gives it the whole card: taller, not only wider.
    await page.click("#ovl-tab-analyser");
    const before = (await cardGeometry(page, { s: ".pane--spectrum .spec__canvas" })).heights.s;
    await page.locator(".pane--spectrum").getByRole("button", { name: "Focus", exact: true }).click();
    await page.waitForTimeout(300);
    const focused = (await cardGeometry(page, { s: ".pane--spectrum .spec__canvas" })).heights.s;
    check(focused > before * 1.3, `${size}: Focus makes the spectrum taller (${before.toFixed(0)} → ${focused.toFixed(0)} px)`);
    await page.context().close();
  }
  // A larger window gives larger plots.
  for (const [plot, [big, small]] of Object.entries(seen))
    check(big > small * 1.15, `the ${plot} is taller at 1180 × 980 than at 900 × 700 (${big.toFixed(0)} vs ${small.toFixed(0)} px)`);

  // A display setting never moves a measurement: one frame, sent as the
  // plug-in sends it at Slope 0 and at Slope 3 (its average and reference
  // tilted by 3 dB per octave about 1 kHz, the space spectra as they are),
  // gives the same depth cues and the same competing zones in the same order.
  {
    const SR = 48000;
    const BLOCK = 4096;
    const bins = BLOCK / 2 + 1;
    const hz = (i) => (i * SR) / BLOCK;
    const bump = (f, centre, width) => Math.exp(-((Math.log2(f / centre) / width) ** 2));
    // Main: a dark track with a low-mid bump; the reference brighter and
    // fuller in the sub. Untilted, Main leads in the low-mids; a 3 dB/oct
    // tilt taken as measured would lift the highs by 15 dB and reorder them.
    const main = Array.from({ length: bins }, (_, i) => { const f = Math.max(hz(i), 1); return -40 + 14 * bump(f, 300, 0.8) + 6 * bump(f, 2500, 0.6) - 6 * Math.log2(Math.max(f, 20) / 1000) * (f > 1000 ? 1 : 0); });
    const ref = Array.from({ length: bins }, (_, i) => { const f = Math.max(hz(i), 1); return -42 + 10 * bump(f, 45, 0.7) + 6 * bump(f, 5000, 0.8); });
    const tilted = (values, slope) => values.map((v, i) => (i === 0 || slope === 0 ? v : v + slope * Math.log2(Math.max(hz(i), 1) / 1000)));
    const frame = (slope) => ({
      avg: b64(tilted(main, slope)), peak: b64(tilted(main, slope)), ref: b64(tilted(ref, slope)), bins, block: BLOCK, sampleRate: SR,
      spaceBlock: BLOCK, spaceL: b64(main), spaceR: b64(main.map((v) => v - 3)), spaceRefL: b64(ref), spaceRefR: b64(ref),
    });
    const meters = { rmsL: 0.1, rmsR: 0.08, peakL: 0.7, peakR: 0.6, corr: 0.9, refActive: true, refSource: "sidechain", matchGain: 1, harshCrest: [0, 0], harshLevel: [-100, -100] };
    const page = await open("?layout=tabs&tab=depth", juceStandIn({}), { viewport: { width: 1180, height: 980 } });
    const emit = (id, body) => page.evaluate(([i, t]) => window.__JUCE__.backend.emitByBackend(i, t), [id, JSON.stringify(body)]);
    const reading = async (slope) => {
      for (let i = 0; i < 5; ++i) {
        await emit("orvellineMeters", meters);
        await emit("orvellineSpectrum", frame(slope));
        await page.waitForTimeout(80);
      }
      await page.waitForTimeout(300);
      return page.evaluate(() => ({
        cues: [...document.querySelectorAll(".cue")].map((c) => `${c.querySelector(".cue__label").textContent}: ${c.querySelector(".cue__value").textContent}`),
        zones: [...document.querySelectorAll(".compete__row")].map((r) => `${r.querySelector(".compete__zone").textContent} ${r.querySelector(".compete__lead").textContent}`),
      }));
    };
    const flat = await reading(0);
    // Slope 3 from the spectrum's settings row; once the plug-in has taken it
    // its spectra carry the tilt.
    await page.click("#ovl-tab-analyser");
    const settings = page.locator(".pane--spectrum").getByRole("button", { name: "Settings", exact: true });
    if ((await settings.getAttribute("aria-pressed")) !== "true") await settings.click();
    await page.getByRole("radiogroup", { name: "Slope", exact: true }).getByRole("radio", { name: "3", exact: true }).click();
    await page.waitForFunction(() => window.__relaySets !== undefined);
    await page.waitForTimeout(200);
    const sent = await page.evaluate(() => window.__invoked.filter((c) => c.name === "orvellineSetAnalyser").map((c) => c.params[0]?.slope).at(-1));
    check(sent === 3, `Slope 3 reaches the plug-in (${sent})`);
    await page.click("#ovl-tab-depth");
    const slope3 = await reading(3);
    check(flat.cues.length === 4 && flat.cues[0].startsWith("Brightness: "), `the depth cues read (${flat.cues})`);
    check(flat.zones.length >= 3, `the competing zones read (${flat.zones})`);
    check(JSON.stringify(slope3.cues) === JSON.stringify(flat.cues), `Slope 3 leaves the depth cues as at Slope 0 (${slope3.cues[0]} vs ${flat.cues[0]})`);
    check(JSON.stringify(slope3.zones) === JSON.stringify(flat.zones), `and the competing zones and their order (${slope3.zones.join(", ")} vs ${flat.zones.join(", ")})`);
    await page.context().close();
  }
} catch (e) {
  await finish(e);
}
await finish();
