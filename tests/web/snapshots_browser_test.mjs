// The compare group, the reference picker and the snapshot panels of the
// built page, driven through a stand-in for the plug-in's integration object
// that records the native calls and pushes spectrum and meters events.
// Saves screenshots of the open picker and of the match panel.
//
// usage: node snapshots_browser_test.mjs <built page folder> [chromium] [screenshot folder]
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { juceStandIn, startBrowserTest } from "./harness.mjs";

const { open, check, finish } = await startBrowserTest();
const shots = path.resolve(process.argv[4] ?? "screenshots");
await mkdir(shots, { recursive: true });

const self = { id: 1, name: "Lead Vox", colour: "#7C9BFF" };
const bass = { id: 2, name: "Bass", colour: "#ff9a3c" };
const summary = (name, over = {}) => ({
  name,
  created: "2026-12-26T12:00:00",
  lufsI: -14,
  lufsS: -13,
  lra: 5,
  truePeak: 0.8,
  corr: 0.7,
  rms: 0.1,
  peak: 0.9,
  source: "",
  ...over,
});
const mixA = summary("Mix A", { lufsI: -12.4, lufsS: -11.8, lra: 4, truePeak: 0.89, source: "10 s of Master" });
const mixB = summary("Mix B", { lufsI: -95, lufsS: -95, lra: 6, truePeak: 0.5 });
const status = (over = {}) => ({ list: [mixA, mixB], active: "", wanted: "", capturing: false, name: "", progress: 0, waiting: false, source: "", ...over });

const silence = Buffer.from(new Float32Array(4097).fill(-100).buffer).toString("base64");
const spectrum = (snapshot, peers = [bass]) => ({ bins: 4097, block: 8192, sampleRate: 48000, avg: silence, snapshot, peers: { peers, refPeer: "" } });
const meters = (over = {}) => ({ refSource: "none", refPeer: "", refSnapshot: "", lufsI: -15, lufsS: -14.5, lra: 7, maxTruePeak: 0.5, ...over });

const emit = (page, id, body) => page.evaluate(([i, b]) => window.__JUCE__.backend.emitByBackend(i, JSON.stringify(b)), [id, body]);
const calls = (page, name) => page.evaluate((n) => window.__invoked.filter((c) => c.name === n).map((c) => c.params[0]), name);
const settle = (page) => page.waitForTimeout(120);

async function openWith(answers = {}, query = "?tab=loudness") {
  const page = await open(query, juceStandIn({ answers: { orvellineGetPeers: { self, peers: [bass], refPeer: "" }, ...answers } }), {
    viewport: { width: 1500, height: 980 },
  });
  await page.waitForFunction(() => document.querySelector('input[aria-label="Instance name"]')?.value === "Lead Vox");
  return page;
}
const picker = (page) => page.getByRole("button", { name: "Compare: reference and overlays" });
const panelOpen = (page) => page.evaluate(() => document.querySelector(".cp")?.classList.contains("dd--open") ?? false);

try {
  // Opening and closing; the value and its count; the reference section.
  {
    const page = await openWith();
    await emit(page, "orvellineSpectrum", spectrum(status()));
    await settle(page);
    check((await page.locator(".cp .dd__value").textContent()) === "Sidechain +1", "the picker counts the one peer drawn");
    await picker(page).click();
    check(await panelOpen(page), "a click opens the picker");
    const rows = await page.locator('[role="radiogroup"][aria-label="Reference source"] .cp__row').evaluateAll((els) =>
      els.map((e) => [e.textContent.trim(), e.title]),
    );
    check(
      JSON.stringify(rows) ===
        JSON.stringify([
          ["Sidechain", "the Reference input routed in your DAW"],
          ["Bass", "another Orvelline instance, audio aligned to the transport"],
          ["◎ Mix A", "saved snapshot: spectrum, Space and loudness, no audio"],
          ["◎ Mix B", "saved snapshot: spectrum, Space and loudness, no audio"],
        ]),
      `the reference options and their hints (${JSON.stringify(rows)})`,
    );
    const metas = await page.locator(".cp__row--managed .cp__meta").allTextContents();
    check(JSON.stringify(metas) === JSON.stringify(["-12.4 LUFS"]), `only the snapshot above -90 shows its loudness (${metas})`);
    check((await page.locator(".cp__section").first().locator(".cp__meta").textContent()) === "orange trace, phase, level", "the note without a reference");
    await picker(page).click();
    check(!(await panelOpen(page)), "a second click closes it");
    await picker(page).click();
    await page.mouse.click(700, 600);
    check(!(await panelOpen(page)), "a press outside closes it");
    await picker(page).click();
    await page.keyboard.press("Escape");
    check(!(await panelOpen(page)), "Escape closes it");

    // Each kind of reference.
    for (const [label, fn, want] of [
      ["Bass", "orvellineSetReference", [{ peer: "Bass" }]],
      ["◎ Mix A", "orvellineSetReference", [{ snapshot: "Mix A" }]],
      ["Sidechain", "orvellineSetReference", [{ peer: "" }]],
    ]) {
      await picker(page).click();
      await page.evaluate(() => (window.__invoked.length = 0));
      await page.locator(".cp__row", { hasText: label }).first().click();
      await settle(page);
      const got = await page.evaluate(() => window.__invoked.filter((c) => c.name !== "orvellineLive" && c.name !== "orvellineSetAnalyser"));
      const hit = got.find((c) => c.name === fn);
      check(hit !== undefined && JSON.stringify(hit.params) === JSON.stringify(want), `choosing ${label} calls ${fn} ${JSON.stringify(want)} (${JSON.stringify(got)})`);
      await page.keyboard.press("Escape");
    }
    await page.context().close();
  }

  // Overlays, All references and None; delete after "yes"; rename once.
  {
    const page = await openWith();
    await emit(page, "orvellineSpectrum", spectrum(status()));
    await settle(page);
    await picker(page).click();
    const none = page.getByRole("button", { name: "None", exact: true });
    check(await none.isDisabled(), "None is disabled while nothing is overlaid");
    await page.getByRole("checkbox", { name: "Overlay Mix B" }).check();
    check((await page.locator(".cp .dd__value").textContent()) === "Sidechain +2", "ticking a snapshot adds to the count");
    await page.getByRole("checkbox", { name: "Bass" }).uncheck();
    check((await page.locator(".cp .dd__value").textContent()) === "Sidechain +1", "hiding the peer takes it off the count");
    await page.getByRole("button", { name: "All references" }).click();
    const ticked = await page.locator(".cp__row--managed input[type=checkbox]").evaluateAll((els) => els.map((e) => e.checked));
    check(JSON.stringify(ticked) === "[true,true]", "All references ticks every snapshot");
    await page.screenshot({ path: path.join(shots, "compare-picker.png") });
    await none.click();
    const cleared = await page.locator(".cp__row--managed input[type=checkbox]").evaluateAll((els) => els.map((e) => e.checked));
    check(JSON.stringify(cleared) === "[false,false]", "None clears them");

    // Rename by double-click and Enter: one call; Escape: none.
    await page.locator(".cp__row--managed .cp__label", { hasText: "Mix A" }).dblclick();
    const field = page.getByRole("textbox", { name: "New name" });
    check((await field.inputValue()) === "Mix A" && (await field.getAttribute("maxlength")) === "64", "the rename field holds the name, at most 64");
    await field.fill("Mix A2");
    await field.press("Enter");
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSnapshotRename")) === JSON.stringify([{ name: "Mix A", newName: "Mix A2" }]), "Enter renames once");
    await page.getByRole("button", { name: "Rename Mix B" }).click();
    await page.getByRole("textbox", { name: "New name" }).fill("Other");
    await page.getByRole("textbox", { name: "New name" }).press("Escape");
    await settle(page);
    check((await calls(page, "orvellineSnapshotRename")).length === 1, "Escape renames nothing");
    check(await panelOpen(page), "Escape in the rename field leaves the picker open");

    await page.getByRole("button", { name: "Delete Mix B" }).click();
    check((await page.locator(".cp__confirm").textContent()).startsWith("delete?"), "× asks first");
    await page.getByRole("button", { name: "no", exact: true }).click();
    check((await calls(page, "orvellineSnapshotDelete")).length === 0, "no deletes nothing");
    await page.getByRole("button", { name: "Delete Mix B" }).click();
    await page.getByRole("button", { name: "yes", exact: true }).click();
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSnapshotDelete")) === JSON.stringify([{ name: "Mix B" }]), "yes deletes");

    // One snapshot: no All/None; a chosen reference not listed is "(missing)".
    await emit(page, "orvellineSpectrum", spectrum(status({ list: [mixA], wanted: "Gone" })));
    await settle(page);
    check((await page.getByRole("button", { name: "All references" }).count()) === 0, "one snapshot: no All references");
    const last = await page.locator('[aria-label="Reference source"] .cp__row').last().evaluate((e) => [e.textContent.trim(), e.title, e.classList.contains("cp__row--on")]);
    check(JSON.stringify(last) === JSON.stringify(["Gone (missing)", "not loaded right now", true]), `the missing reference stays (${last})`);
    await page.context().close();
  }

  // Nothing at all: the invitation.
  {
    const page = await open("", juceStandIn({ answers: { orvellineGetPeers: { self, peers: [], refPeer: "" } } }));
    await page.waitForFunction(() => document.querySelector('input[aria-label="Instance name"]')?.value === "Lead Vox");
    await emit(page, "orvellineSpectrum", spectrum(status({ list: [] }), []));
    await settle(page);
    await picker(page).click();
    check((await page.locator(".cp__empty").textContent()) === "Add Orvelline to another track, or take a snapshot.", "the invitation with nothing to show");
    check((await page.locator(".compare .pill").getAttribute("title")) === "Add Orvelline to another track, or take a snapshot", "the pill invites too");
    await page.context().close();
  }

  // The instance name: Enter then blur renames once; Escape restores.
  {
    const page = await openWith();
    const name = page.getByRole("textbox", { name: "Instance name" });
    check((await name.getAttribute("maxlength")) === "24", "the instance name takes at most 24");
    await name.fill("  Lead Vox 2 ");
    await name.press("Enter");
    await page.mouse.click(700, 600);
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSetName")) === JSON.stringify([{ name: "Lead Vox 2" }]), "Enter renames the instance once");
    await name.fill("Nope");
    await name.press("Escape");
    await settle(page);
    check((await calls(page, "orvellineSetName")).length === 1 && (await name.inputValue()) === "Lead Vox", "Escape restores the name");
    await name.fill("   ");
    await name.blur();
    await settle(page);
    check((await calls(page, "orvellineSetName")).length === 1 && (await name.inputValue()) === "Lead Vox", "an empty name shows the name again");
    await page.context().close();
  }

  // Capture without Live: the naming field alone, Enter captures 10 s; the
  // progress and the waiting follow the events; a refusal is shown.
  {
    const page = await openWith({ orvellineLive: { connected: false, status: "disconnected" } });
    await emit(page, "orvellineSpectrum", spectrum(status()));
    await page.getByRole("button", { name: "Snapshot" }).click();
    const field = page.getByRole("textbox", { name: "Snapshot name, Enter to capture" });
    check((await field.inputValue()) === "Reference 3" && (await field.getAttribute("maxlength")) === "40", "naming starts at Reference 3, at most 40");
    check((await page.locator(".capture__range").count()) === 0, "without Live there is no length choice");
    await field.press("Enter");
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSnapshotCapture")) === JSON.stringify([{ name: "Reference 3", seconds: 10 }]), "Enter captures 10 s");
    await emit(page, "orvellineSpectrum", spectrum(status({ capturing: true, name: "Reference 3", progress: 0.424, source: "10 s" })));
    await settle(page);
    const cap = page.locator(".capture");
    check((await cap.locator(".capture__text").textContent()) === "Capturing 42%", "the progress text");
    check((await cap.getAttribute("title")) === "Capturing Reference 3: 10 s", "the capture's title");
    check((await cap.locator(".capture__bar").evaluate((e) => e.style.transform)) === "scaleX(0.424)", "the bar follows the progress");
    await emit(page, "orvellineSpectrum", spectrum(status({ capturing: true, name: "Reference 3", progress: 0, waiting: true, source: "Live bars 1-8" })));
    await settle(page);
    check((await cap.locator(".capture__text").textContent()) === "Waiting for Live…", "waiting for Live");
    await emit(page, "orvellineSpectrum", spectrum(status({ capturing: true, name: "Reference 3", progress: 0, waiting: false, source: "Live bars 1-8" })));
    await settle(page);
    check((await cap.locator(".capture__text").textContent()) === "Capturing 0%", "the capture starts once Live plays");
    await emit(page, "orvellineSpectrum", spectrum(status()));
    await settle(page);
    check((await page.locator(".capture").count()) === 0 && (await page.getByRole("button", { name: "Snapshot" }).count()) === 1, "the button returns when capturing ends");
    await page.context().close();
  }

  // Capture with Live: Loop and Bars send their arguments; a refusal shows.
  {
    const refusal = "Live has no loop set.";
    const page = await openWith({ orvellineLive: { connected: true, status: "connected" }, orvellineSnapshotCapture: refusal });
    await emit(page, "orvellineSpectrum", spectrum(status({ list: [] })));
    await page.getByRole("button", { name: "Snapshot" }).click();
    await page.getByRole("radio", { name: "Loop" }).click();
    await page.getByRole("button", { name: "Go" }).click();
    await settle(page);
    check((await page.locator(".capture__text--refused").textContent().catch(() => "")) === refusal, "a refused loop capture shows Live's sentence");
    await page.getByRole("button", { name: "Snapshot" }).click();
    check((await page.locator(".capture__text--refused").count()) === 0, "naming again clears the sentence");
    await page.getByRole("textbox", { name: "Snapshot name, Enter to capture" }).fill("Chorus");
    await page.getByRole("radio", { name: "Bars" }).click();
    await page.getByRole("textbox", { name: "From bar" }).fill("0");
    await page.getByRole("textbox", { name: "To bar" }).fill("x");
    await page.getByRole("textbox", { name: "To bar" }).press("Enter");
    await settle(page);
    const got = await calls(page, "orvellineSnapshotCapture");
    check(
      JSON.stringify(got) === JSON.stringify([{ name: "Reference 1", loop: true }, { name: "Chorus", fromBar: 1, toBar: 1 }]),
      `Loop and Bars send their arguments (${JSON.stringify(got)})`,
    );
    await page.context().close();
  }

  // The pill, the match panel and the envelope with the frames.
  {
    const page = await openWith();
    await emit(page, "orvellineSpectrum", spectrum(status()));
    await emit(page, "orvellineMeters", meters({ refPeer: "Bass" }));
    await settle(page);
    const pill = async () => page.locator(".compare .pill").evaluate((e) => [e.textContent, e.title, [...e.classList].join(" ")]);
    check(JSON.stringify(await pill()) === JSON.stringify(["Bass silent", '"Bass" is loaded but not producing audio', "pill pill--waiting"]), "a peer present but silent");
    check((await page.locator("section.snap").count()) === 0, "no panels without a snapshot reference");
    await emit(page, "orvellineSpectrum", spectrum(status({ active: "Mix A" })));
    await emit(page, "orvellineMeters", meters({ refSource: "snapshot", refSnapshot: "Mix A" }));
    await settle(page);
    check(JSON.stringify(await pill()) === JSON.stringify(["◎ Mix A", 'Matching the snapshot "Mix A"', "pill pill--on"]), "the snapshot in use");
    const grid = await page.locator("section.snap:not(.snap--envelope) .snap__grid > *").allTextContents();
    check(
      JSON.stringify(grid) ===
        JSON.stringify(["", "now", "snapshot", "to match",
          "Integrated", "-15.0 LUFS", "-12.4 LUFS", "+2.6 dB",
          "Short-term", "-14.5 LUFS", "-11.8 LUFS", "+2.7 dB",
          "Range", "7.0 LU", "4.0 LU", "-3.0 LU",
          "True peak", "-6.0 dBTP", "-1.0 dBTP", "+5.0 dB"]),
      `the match grid (${JSON.stringify(grid)})`,
    );
    check(
      (await page.locator("section.snap .readout").textContent()) ===
        "Bring this track up about 2.7 dB to sit where the snapshot did, then compare the shape.",
      "the advice",
    );
    check((await page.locator(".snap__source").textContent()) === "10 s of Master", "the snapshot's source");
    await page.locator("section.snap").screenshot({ path: path.join(shots, "snapshot-match.png") });
    const rename = page.getByRole("textbox", { name: "Snapshot name" });
    await rename.fill("Mix A final");
    await rename.press("Enter");
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSnapshotRename")) === JSON.stringify([{ name: "Mix A", newName: "Mix A final" }]), "the panel renames once");
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await settle(page);
    check(JSON.stringify(await calls(page, "orvellineSnapshotDelete")) === JSON.stringify([{ name: "Mix A" }]), "the panel deletes at once");

    await picker(page).click();
    await page.getByRole("button", { name: "All references" }).click();
    await page.keyboard.press("Escape");
    await settle(page);
    const env = await page.locator("section.snap--envelope").evaluate((e) => [e.querySelector(".section__label").textContent, [...e.querySelectorAll(".snap__grid > div")].map((r) => r.textContent)]);
    check(
      JSON.stringify(env) ===
        JSON.stringify(["Envelope · 2 references", [
          "Integrated-15.0 LUFS-12.4 to -12.4-2.6 dB under",
          "Short-term-14.5 LUFS-11.8 to -11.8-2.7 dB under",
          "Range7.0 LU4.0 to 6.0+1.0 LU over",
          "True peak-6.0 dBTP-6.0 to -1.0inside",
        ]]),
      `the envelope (${JSON.stringify(env)})`,
    );
    await page.screenshot({ path: path.join(shots, "snapshot-panels.png") });
    await emit(page, "orvellineSpectrum", spectrum(status({ list: [mixA], active: "" })));
    await emit(page, "orvellineMeters", meters());
    await settle(page);
    check((await page.locator("section.snap").count()) === 0, "the panels go with the frames");
    await page.context().close();
  }
  await finish();
} catch (e) {
  await finish(e);
}
