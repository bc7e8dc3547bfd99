// The settings dialog's Project page in the built page, driven through
// Debian's chromium with a stand-in for JUCE's integration object that
// answers "vornProject" like the native side: each state of its facts (no
// location, an unsaved set, a set not found, a set found, a choice), the
// buttons, the two notes editors with their saves, and a new set noticed
// through the window title. Screenshots go to the given folder.
//
// usage: node project_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { here, juceStandInWith, startBrowserTest } from "./harness.mjs";

const shots = path.resolve(process.argv[4] ?? path.resolve(here, "../../build/page-shots"));
await mkdir(shots, { recursive: true });
const t = await startBrowserTest();

// Answers "vornProject" from window.__project: {location, title, choice,
// files (path → text), failWrites}; every call is kept in window.__projectCalls.
function projectNative(initial) {
  window.__project = initial;
  window.__projectCalls = [];
  const backend = window.__JUCE__.backend;
  const emitEvent = backend.emitEvent.bind(backend);
  const answer = (a) => {
    const p = window.__project;
    if (a.action === "title") return p.title;
    if (a.action === "locate") return p.location;
    if (a.action === "choose") {
      if (p.choice?.folder) p.location = p.choice;
      return p.choice;
    }
    const dir = a.scope === "global" ? "/home/u/.config/VornLabs/global" : p.location?.folder ? `${p.location.folder}/.vornlabs` : "";
    if (dir === "") return { ok: false, error: "This set's folder is not known yet." };
    const file = `${dir}/${a.file}`;
    if (a.action === "read") return { ok: true, dir, text: p.files[file] ?? null };
    if (a.action === "write") {
      if (p.failWrites) return { ok: false, dir, error: `Could not write ${file}` };
      p.files[file] = a.text;
      return { ok: true, dir };
    }
    return { ok: true, dir };
  };
  backend.emitEvent = (id, payload) => {
    if (id !== "__juce__invoke" || payload.name !== "vornProject") return emitEvent(id, payload);
    const args = payload.params?.[0] ?? {};
    window.__projectCalls.push(args);
    const result = answer(args);
    setTimeout(() => backend.emitByBackend("__juce__complete", JSON.stringify({ promiseId: payload.resultId, result })), 10);
  };
}

const found = (name, folder, how = "log") => ({ name, project: `${name} Project`, als: `${folder}/${name}.als`, folder, how, unsaved: false });
const songFolder = "/home/u/Music/Ableton/Song A Project";

async function openProject(state, size = { width: 1180, height: 980 }) {
  const page = await t.open("", juceStandInWith({}, [projectNative, state]), { viewport: size });
  await page.click(".settings__cog");
  await page.waitForFunction(() => document.querySelector("dialog.settings")?.open === true);
  await page.click("#settings-nav-project");
  await page.waitForSelector(".project");
  return page;
}

// What the page shows: the facts, which buttons are enabled, the notes.
const read = (page) =>
  page.evaluate(() => {
    const facts = Object.fromEntries([...document.querySelectorAll(".project .settings__fact")].map((f) => [f.querySelector("dt").textContent, f.querySelector("dd").textContent]));
    const warned = [...document.querySelectorAll(".project .settings__fact dd .project__warn")].map((e) => e.textContent);
    const buttons = Object.fromEntries([...document.querySelectorAll(".project__buttons button")].map((b) => [b.textContent, !b.disabled]));
    const notes = [...document.querySelectorAll(".project__notesfield")].map((f) => ({
      label: f.querySelector("label").textContent,
      text: f.querySelector("textarea").value,
      enabled: !f.querySelector("textarea").disabled,
      rows: f.querySelector("textarea").rows,
      help: f.querySelector(".settings__hint").textContent,
      warn: f.querySelector(".project__warn") !== null,
      save: !f.querySelector("button").disabled,
    }));
    const lead = document.querySelector("#settings-page .settings__lead")?.textContent ?? "";
    const closing = [...document.querySelectorAll(".project > .settings__hint")].map((e) => e.textContent).join("");
    return { facts, warned, buttons, notes, lead, closing };
  });
const settle = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 8000 }).then(() => true, () => false);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const projectHint = "The track, its references, what it needs. Kept in .vornlabs/notes.md beside the set.";
const globalHint = "Your style, your chain, what you always want. Kept in VornLabs/global/notes.md.";

try {
  // No location (the native side answers none).
  {
    const page = await openProject({ location: null, title: "", files: {} });
    await settle(page, () => window.__projectCalls.some((c) => c.action === "locate"));
    const s = await read(page);
    t.check(s.lead.startsWith("Each set keeps a .vornlabs folder beside its .als"), `the lead (${s.lead.slice(0, 40)})`);
    t.check(same(s.facts, { "This set": "–", Folder: "Works inside the plug-in, in Live." }), `no location: the facts (${JSON.stringify(s.facts)})`);
    t.check(Object.values(s.buttons).every((on) => !on) && Object.keys(s.buttons).length === 4, `no location: every button disabled (${JSON.stringify(s.buttons)})`);
    t.check(s.notes.every((n) => !n.enabled && !n.save) && s.notes.map((n) => n.label).join("|") === "Notes for this project|Notes for every project", "both notes editors disabled");
    t.check(s.notes.every((n) => n.rows === 5) && s.notes[0].help === projectHint && s.notes[1].help === globalHint, "five rows each, with their hints");
    t.check(s.closing.startsWith("Beside the set, .vornlabs also keeps"), "the closing hint");
    t.check(!(await page.evaluate(() => window.__projectCalls.some((c) => c.action === "read"))), "nothing is read");
    await page.screenshot({ path: path.join(shots, "project-no-location.png") });
    await page.context().close();
  }

  // An unsaved set: the global notes only.
  {
    const page = await openProject({
      location: { name: "Untitled", project: "", als: "", folder: "", how: "unsaved", unsaved: true },
      title: "Untitled - Ableton Live 12",
      files: { "/home/u/.config/VornLabs/global/notes.md": "Mono below 120 Hz." },
    });
    const loaded = await settle(page, () => document.querySelectorAll(".project__notes")[1]?.value === "Mono below 120 Hz.");
    const s = await read(page);
    t.check(loaded, "the global notes load");
    t.check(s.facts["This set"] === "Untitled" && same(s.warned, ["This set hasn't been saved yet. Save it in Live and its folder is found."]), `unsaved: the facts (${JSON.stringify(s.facts)})`);
    t.check(same(s.buttons, { "Find again": true, "Choose the set…": true, "Open .vornlabs": false, "Open global": true }), `unsaved: the buttons (${JSON.stringify(s.buttons)})`);
    t.check(!s.notes[0].enabled && s.notes[1].enabled && !s.notes[1].save, "only the notes for every project are enabled, Save waits for a change");
    await page.screenshot({ path: path.join(shots, "project-unsaved.png") });
    await page.context().close();
  }

  // A set not found, then chosen.
  {
    const page = await openProject({ location: { name: "Song A", project: "Song A Project", als: "", folder: "", how: "unknown", unsaved: false }, title: "Song A [Song A Project] - Ableton Live 12", files: {}, choice: null });
    await settle(page, () => document.querySelector(".project .project__warn") !== null);
    let s = await read(page);
    t.check(same(s.warned, ['Couldn\'t find where "Song A" is saved. Choose its .als once and it is remembered with the set.']), `not found: the warning (${s.warned})`);
    await page.screenshot({ path: path.join(shots, "project-not-found.png") });
    // Cancelled: nothing changes.
    await page.evaluate(() => (window.__project.choice = { name: "", project: "", als: "", folder: "", how: "unknown", unsaved: false }));
    await page.click("text=Choose the set…");
    await settle(page, () => window.__projectCalls.some((c) => c.action === "choose"));
    await page.waitForTimeout(200);
    s = await read(page);
    t.check(s.warned.length === 1, "a cancelled choice leaves the set not found");
    await page.evaluate((f) => (window.__project.choice = { name: "Song A", project: "", als: `${f}/Song A.als`, folder: f, how: "chosen", unsaved: false }), songFolder);
    await page.click("text=Choose the set…");
    const chosen = await settle(page, (f) => document.querySelector(".project .settings__fact:nth-child(2) dd")?.textContent === `${f} (found as you chose it)`, songFolder);
    t.check(chosen, "the chosen set's folder shows, found as you chose it");
    s = await read(page);
    t.check(s.buttons["Open .vornlabs"] && s.notes[0].enabled, "and its folder and notes can be used");
    await page.context().close();
  }

  // A set found: both notes, saving, opening, and a new set through the title.
  {
    const page = await openProject({
      location: found("Song A", songFolder),
      title: "Song A* [Song A Project] - Ableton Live 12 Suite",
      files: { [`${songFolder}/.vornlabs/notes.md`]: "Vocal up front." },
    });
    await settle(page, () => document.querySelectorAll(".project__notes")[0]?.value === "Vocal up front.");
    let s = await read(page);
    t.check(same(s.facts, { "This set": "Song A", Folder: `${songFolder} (found from Live's log)` }) && s.warned.length === 0, `found: the facts (${JSON.stringify(s.facts)})`);
    t.check(Object.values(s.buttons).every((on) => on), "found: every button enabled");
    t.check(s.notes[0].text === "Vocal up front." && s.notes[0].enabled && !s.notes[0].save, "this project's notes are loaded");
    const title = await page.locator("text=Open .vornlabs").getAttribute("title");
    t.check(title === "Open this set's .vornlabs folder", `the open button's title (${title})`);
    await page.screenshot({ path: path.join(shots, "project-found.png") });

    await page.locator(".project__notesfield textarea").nth(0).fill("Vocal up front.\nKick before bass.");
    s = await read(page);
    t.check(s.notes[0].save && s.notes[0].help === projectHint, "a change enables Save");
    await page.locator(".project__notesfield button").nth(0).click();
    await settle(page, () => document.querySelector(".project__notesfield .settings__hint")?.textContent === "Saved.");
    s = await read(page);
    const written = await page.evaluate((f) => window.__project.files[`${f}/.vornlabs/notes.md`], songFolder);
    t.check(s.notes[0].help === "Saved." && !s.notes[0].save, "Saved., and Save waits for the next change");
    t.check(written === "Vocal up front.\nKick before bass.", `the notes are written to the project folder (${JSON.stringify(written)})`);
    const writes = await page.evaluate(() => window.__projectCalls.filter((c) => c.action === "write"));
    t.check(writes.length === 1 && writes[0].scope === "project" && writes[0].file === "notes.md", "one write of notes.md in scope project");

    await page.evaluate(() => (window.__project.failWrites = true));
    await page.locator(".project__notesfield textarea").nth(1).fill("Always mono-check.");
    await page.locator(".project__notesfield button").nth(1).click();
    await settle(page, () => document.querySelectorAll(".project__notesfield .settings__hint")[1]?.textContent === "Couldn't save.");
    s = await read(page);
    t.check(s.notes[1].help === "Couldn't save." && s.notes[1].warn, "a failed save says so, as a warning");
    await page.screenshot({ path: path.join(shots, "project-save-failed.png") });

    await page.click("text=Open .vornlabs");
    await page.click("text=Open global");
    await page.waitForTimeout(100);
    const opens = await page.evaluate(() => window.__projectCalls.filter((c) => c.action === "open").map((c) => c.scope));
    t.check(same(opens, ["project", "global"]), `the open buttons (${opens})`);

    // Another set in Live: the window title changes, the set is located again.
    const before = await page.evaluate(() => window.__projectCalls.filter((c) => c.action === "locate").length);
    await page.evaluate(() => {
      window.__project.location = { name: "Song B", project: "Song B Project", als: "/x/Song B Project/Song B.als", folder: "/x/Song B Project", how: "search", unsaved: false };
      window.__project.title = "Song B [Song B Project] - Ableton Live 12 Suite";
    });
    const moved = await settle(page, () => document.querySelector(".project .settings__fact dd")?.textContent === "Song B");
    const after = await page.evaluate(() => window.__projectCalls.filter((c) => c.action === "locate").length);
    t.check(moved && after === before + 1, `a new title locates the set once more (${before} → ${after})`);
    const titles = await page.evaluate(() => window.__projectCalls.filter((c) => c.action === "title").length);
    t.check(titles >= 2, `the title is asked for again and again (${titles})`);
    await page.context().close();
  }

  // The smaller window.
  {
    const page = await openProject({ location: found("Song A", songFolder, "remembered"), title: "x", files: {} }, { width: 900, height: 700 });
    await settle(page, () => document.querySelector(".project .settings__fact:nth-child(2) dd")?.textContent.endsWith("(found as remembered with the set)"));
    await page.screenshot({ path: path.join(shots, "project-found-900.png") });
    const fits = await page.evaluate(() => {
      const p = document.querySelector("#settings-page").getBoundingClientRect();
      return [...document.querySelectorAll(".project textarea, .project__buttons button")].every((e) => e.getBoundingClientRect().right <= p.right + 1);
    });
    t.check(fits, "at 900 x 700 the page's controls stay inside it");
    await page.context().close();
  }
  await t.finish();
} catch (e) {
  await t.finish(e);
}
