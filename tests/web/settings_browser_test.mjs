// The settings dialog and the panels' help boxes in the built page, driven
// through Debian's chromium: the cog, the sections and their keys, closing,
// themes across a reload, the preview's and the plug-in's facts, the version
// history's "Installed" mark, and every "?" box. Screenshots of each section
// and of an open help box go to the given folder.
//
// usage: node settings_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { here, juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? path.resolve(here, "../../build/page-shots"));
await mkdir(shots, { recursive: true });

// The controls the help names, as the help module lists them.
const helpSource = await readFile(path.resolve(here, "../../web/src/shell/panelHelp.ts"), "utf8");
const helpLabels = [...helpSource.matchAll(/\{ label: "([^"]+)", panel: "([a-z]+)" \}/g)].map((m) => ({ label: m[1], panel: m[2] }));
// Labels whose controls come with views this build does not draw yet; each is
// reported, and one that shows up should leave this list.
const comingWithViews = new Set(["Before", "Crowd", "Invert", "Level match", "Cut", "Bypass my chain"]);

const selectedSection = (page) => page.locator('.settings__nav [role="tab"][aria-selected="true"]').getAttribute("id");
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? "");
const dialogOpen = (page) => page.evaluate(() => document.querySelector("dialog.settings")?.open === true);
const fact = (page, name) =>
  page.evaluate((n) => [...document.querySelectorAll(".settings__fact")].find((f) => f.querySelector("dt")?.textContent === n)?.querySelector("dd")?.textContent ?? null, name);
async function openSettings(page) {
  await page.click(".settings__cog");
  await page.waitForFunction(() => document.querySelector("dialog.settings")?.open === true);
}

try {
  // The cog opens on the last section; keys move between sections.
  {
    const page = await open("", undefined, { viewport: { width: 1180, height: 980 } });
    const cog = page.locator(".settings__cog");
    check((await cog.getAttribute("aria-expanded")) === "false" && (await cog.getAttribute("title")) === "Settings, about and version history", "the cog is closed at first");
    await openSettings(page);
    check((await selectedSection(page)) === "settings-nav-appearance", "it first opens on Appearance");
    await page.waitForFunction(() => document.activeElement?.id === "settings-nav-appearance");
    check(true, "Appearance's button has the focus");
    check((await cog.getAttribute("aria-expanded")) === "true", "the cog says the dialog is open");
    check((await page.locator("#settings-page").getAttribute("aria-labelledby")) === "settings-nav-appearance", "the page is labelled by its section");
    await page.keyboard.press("ArrowUp");
    check((await selectedSection(page)) === "settings-nav-history" && (await focusedId(page)) === "settings-nav-history", "ArrowUp on Appearance selects Version history");
    await page.keyboard.press("ArrowDown");
    check((await selectedSection(page)) === "settings-nav-appearance", "ArrowDown wraps back to Appearance");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowUp");
    check((await selectedSection(page)) === "settings-nav-about", "End then ArrowUp gives About");
    check((await page.locator('.settings__nav [tabindex="0"]').count()) === 1, "only the current section is in the tab order");
    for (const id of ["appearance", "live", "assistant", "project", "diagnostics", "about", "history"]) {
      await page.click(`#settings-nav-${id}`);
      await page.screenshot({ path: path.join(shots, `settings-${id}.png`) });
    }
    check(true, `a screenshot of each section in ${shots}`);
    await page.click("#settings-nav-about");
    await page.keyboard.press("Escape");
    check(!(await dialogOpen(page)), "Escape closes the dialog");
    check((await cog.getAttribute("aria-expanded")) === "false", "and the cog follows");
    await openSettings(page);
    check((await selectedSection(page)) === "settings-nav-about", "reopened, it shows the section shown last");
    await page.click(".settings__heading");
    await page.click(".settings__nav .settings__title");
    check(await dialogOpen(page), "clicks inside the frame do not close it");
    await page.mouse.click(5, 5);
    check(!(await dialogOpen(page)), "a click on the backdrop closes it");
    await openSettings(page);
    await page.click(".settings__head .live__close");
    check(!(await dialogOpen(page)), "Close closes it");
    const onlyWorkspaceTabs = await page
      .waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 7, undefined, { timeout: 5000 })
      .then(() => true, () => false);
    check(onlyWorkspaceTabs, "a closed dialog leaves only the workspace's tabs on the page");
    await page.context().close();
  }

  // A theme click applies at once and survives a reload; the preview's facts.
  {
    const page = await open("", undefined, { viewport: { width: 1180, height: 980 } });
    await openSettings(page);
    const radios = page.locator('[role="radiogroup"][aria-label="Theme"] [role="radio"]');
    // The dialog is open before its sections have all rendered.
    await radios.nth(16).waitFor({ timeout: 10000 }).catch(() => {});
    check((await radios.count()) === 17, `seventeen themes to pick from (${await radios.count()})`);
    check((await page.locator('.settings__theme[aria-checked="true"]').getAttribute("data-theme")) === "gunmetal", "Gunmetal is picked at first");
    await page.click('.settings__theme[data-theme="ember"]');
    check(await dialogOpen(page), "picking a theme keeps the dialog open");
    const root = () => page.evaluate(() => document.documentElement.className);
    check((await root()).split(" ").includes("theme-ember"), `the theme applies at once (${await root()})`);
    check((await page.locator('.settings__theme[aria-checked="true"]').getAttribute("data-theme")) === "ember", "and is the one checked");
    await page.reload();
    await page.waitForSelector(".app");
    check((await root()).split(" ").includes("theme-ember"), "the theme is back after a reload");
    await openSettings(page);
    check((await page.locator('.settings__theme[aria-checked="true"]').getAttribute("data-theme")) === "ember", "and checked in Appearance");
    await page.click('.settings__theme[data-theme="gunmetal"]');

    await page.click("#settings-nav-diagnostics");
    const debug = page.getByRole("button", { name: "Save a debug report" });
    check(await debug.isDisabled(), "in the preview the debug button is disabled");
    check((await page.locator(".settings__hint").first().textContent()) === "Needs the plug-in: this is the browser preview.", "the hint names the preview");
    const load = await fact(page, "Cost to the host");
    check(/^\d+\.\d ms/.test(load ?? ""), `Diagnostics shows the cost to the host (${load})`);
    await page.click("#settings-nav-about");
    check((await fact(page, "Running")) === "Browser preview (sample data)", "About: running as the browser preview");
    check((await fact(page, "Format")) === "—" && (await fact(page, "Host")) === "—", "no format and no host in the preview");
    check((await page.locator(".settings__navfoot").textContent()) === "Orvelline dev", "the foot names the product and its version");
    await page.click("#settings-nav-history");
    check((await page.locator(".settings__history > li").count()) === 12, "twelve releases in the history");
    check((await page.locator(".settings__badge").count()) === 0 && (await page.locator(".is-current").count()) === 0, 'with version "dev" no release is installed');
    await page.context().close();
  }

  // With the plug-in: version 0.17.0 is installed, version "dev" marks none.
  for (const version of ["0.17.0", "dev"]) {
    const info = { name: "Orvelline", company: "VornLabs", version, format: "Standalone", host: "" };
    const page = await open("", juceStandIn({ answers: { orvellineGetInfo: info } }));
    await page.waitForFunction((v) => document.getElementById("orv-version")?.textContent === (v === "dev" ? "preview" : `v${v}`), version);
    await openSettings(page);
    await page.click("#settings-nav-history");
    const badges = await page.locator(".settings__history .settings__badge").count();
    if (version === "0.17.0") {
      const current = page.locator(".settings__history > li.is-current");
      check((await current.count()) === 1 && badges === 1, "with version 0.17.0 exactly one release is installed");
      check((await current.locator(".settings__version").textContent()) === "0.17.0" && (await current.locator(".settings__badge").textContent()) === "Installed", 'the 0.17.0 entry carries "Installed"');
      check((await page.locator(".settings__history > li").first().locator(".settings__version").textContent()) === "0.17.0", "the newest entry comes first");
      await page.click("#settings-nav-about");
      check((await fact(page, "Running")) === "As a plug-in" && (await fact(page, "Format")) === "Standalone", "About: as a plug-in, in its format");
      await page.click("#settings-nav-diagnostics");
      check(!(await page.getByRole("button", { name: "Save a debug report" }).isDisabled()), "with the plug-in the debug button works");
      check((await page.locator(".settings__hint").first().textContent()) === "Shortcut: Ctrl+Shift+D (⌘⇧D on a Mac), anywhere in Orvelline.", "and the hint gives the shortcut");
      await page.getByRole("button", { name: "Save a debug report" }).click();
      await page.waitForFunction(() => window.__invoked.some((c) => c.name === "orvellineDebug" && c.params[0]?.action === "dump"));
      check(!(await dialogOpen(page)), "saving a report closes the dialog and asks the plug-in for a dump");
    } else {
      check(badges === 0, 'with version "dev" none is installed');
    }
    await page.context().close();
  }

  // Every "?" shows What., Read it. and Do., in order; each finds its entry.
  {
    // The Bands card's Sweep sections shown, so that the band's modes are on the page too.
    const page = await open("?layout=grid", () => localStorage.setItem("orvelline.bandsMore", "1"), { viewport: { width: 1180, height: 980 } });
    await page.getByRole("button", { name: "Stage", exact: true }).click();
    const boxes = page.locator("details.info");
    const n = await boxes.count();
    const panels = [];
    let good = 0;
    for (let i = 0; i < n; ++i) {
      const box = boxes.nth(i);
      const summary = box.locator("summary");
      panels.push(await box.getAttribute("data-panel"));
      await summary.click();
      const paragraphs = await box.locator(".info__body > p").allTextContents();
      const leads = await box.locator(".info__body > p > b").allTextContents();
      const opened = await box.evaluate((d) => d.open);
      if (
        opened && paragraphs.length === 3 && JSON.stringify(leads) === JSON.stringify(["What.", "Read it.", "Do."]) &&
        paragraphs.every((p) => p.length > 12) && (await summary.textContent()) === "?" &&
        (await summary.getAttribute("aria-label")) === "What this panel shows" && (await summary.getAttribute("title")) === "What this panel shows"
      )
        ++good;
      if (i === 0) await page.screenshot({ path: path.join(shots, "help-open.png") });
      await summary.click();
    }
    check(n === 9 && good === n, `all ${n} help boxes show What., Read it. and Do. in order (${good} good)`);
    check(JSON.stringify([...panels].sort()) === JSON.stringify(["bands", "depth", "key", "loudness", "phase", "space", "spectrum", "stage", "wave"]), `one box per panel (${panels})`);
    check((await page.locator(".help-button").count()) === 0, "no help stand-ins are left");
    // Each box opens on its own.
    await boxes.nth(0).locator("summary").click();
    check((await page.locator("details.info[open]").count()) === 1, "a help box opens alone");

    // The labels the help names are the page's own.
    check(helpLabels.length >= 6, `the help lists the controls it names (${helpLabels.map((l) => l.label)})`);
    for (const { label } of helpLabels) {
      const found = await page.evaluate((l) => {
        const names = [...document.querySelectorAll("button, label, option, span, b, [role=radio], [role=tab], [role=option], summary")].map(
          (e) => (e.getAttribute("aria-label") ?? e.textContent ?? "").trim(),
        );
        return names.some((t) => t === l || t.startsWith(`${l} `));
      }, label);
      if (found) check(true, `the control "${label}" is on the page`);
      else if (comingWithViews.has(label)) console.log(`pending: "${label}" comes with its view`);
      else check(false, `the control "${label}" is on the page`);
    }
    await page.context().close();
  }
} catch (e) {
  await finish(e);
  process.exit(1);
}
await finish();
