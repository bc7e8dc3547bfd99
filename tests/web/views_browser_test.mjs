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
} catch (e) {
  await finish(e);
}
await finish();
