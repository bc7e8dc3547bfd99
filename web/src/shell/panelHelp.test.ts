import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { helpControlLabels, panelHelp, panelIds, sentences } from "./panelHelp";
import { releaseNotes, releaseNotesProblem } from "./releaseNotes";

describe("panel help", () => {
  it("has an entry for each of the nine panels", () => {
    expect(panelIds.sort()).toEqual(["bands", "depth", "key", "loudness", "phase", "space", "spectrum", "stage", "wave"]);
  });

  it.each<[string, string, string]>([
    ["wave", "The waveform over time.", "Longer time bases show an envelope instead of samples."],
    ["spectrum", "Level per frequency, 20 Hz to 20 kHz.", "Slope 3 makes pink noise read flat, so a tilt down of 1.5 to 2 dB per octave is what finished records look like."],
    ["space", "Where things sit: frequency up the side, stereo position across.", "Wheel to zoom into a region; double-click to reset."],
    ["stage", "The landscape as a picture:", "Front is the bottom."],
    ["phase", "How the two channels, and your track against the reference, agree in time.", "Main to Ref below 150 Hz answers whether the bass and the kick are adding up or cancelling."],
    ["loudness", "EBU R128 loudness: momentary, short-term and integrated, plus loudness range, true peak and clips.", "Mix for shape first and level last."],
    ["key", "The musical key, from the energy in each of the twelve pitch classes matched against Krumhansl key profiles.", "Use the Camelot code to pick compatible reference tracks and to check a sample sits in the song's key."],
    ["depth", "Front-to-back placement from four cues the ear uses: brightness, attack, width and air.", "Click a competing zone to cut it"],
    ["bands", "Listening tools.", "Learn the five trouble spots with the trainer first."],
  ])("%s opens with its words and carries its telling sentence", (id, opening, telling) => {
    const h = panelHelp[id as keyof typeof panelHelp];
    expect(h.what.startsWith(opening)).toBe(true);
    expect(`${h.what} ${h.read} ${h.act}`).toContain(telling);
    for (const part of [h.what, h.read, h.act]) {
      const n = sentences(part).length;
      expect(n, part).toBeGreaterThanOrEqual(1);
      expect(n, part).toBeLessThanOrEqual(4);
      expect(part.trim().endsWith(".")).toBe(true);
    }
  });

  it("names each listed control on the panel it belongs to, and the labels the page's copy relies on", () => {
    for (const { label, panel } of helpControlLabels) {
      const h = panelHelp[panel];
      expect(new RegExp(`\\b${label}\\b`).test(`${h.what} ${h.read} ${h.act}`), `${label} on ${panel}`).toBe(true);
    }
    const labels = helpControlLabels.map((c) => c.label);
    for (const wanted of ["Invert", "Level match", "Before", "Crowd", "Bypass my chain", "Cut"]) expect(labels).toContain(wanted);
  });
});

describe("release notes", () => {
  it("lists twelve versions newest first with their dates, titles and note counts", () => {
    expect(releaseNotes.map((r) => [r.version, r.date, r.title, r.notes.length])).toEqual([
      ["0.17.0", "2026-11-10", "Listening and fixing in a loop", 3],
      ["0.16.0", "2026-11-08", "Band by band", 5],
      ["0.15.0", "2026-11-08", "Try a move and hear it", 2],
      ["0.14.1", "2026-11-07", "Mix readings you can trust", 3],
      ["0.14.0", "2026-11-01", "An assistant that mixes", 7],
      ["0.13.0", "2026-11-01", "A tab for each job, flat", 7],
      ["0.12.3", "2026-10-26", "Whole-tick readings", 1],
      ["0.12.2", "2026-10-25", "No white flash", 1],
      ["0.12.1", "2026-10-25", "Closing the editor", 1],
      ["0.12.0", "2026-10-25", "The key by ear", 1],
      ["0.11.0", "2026-10-25", "Readings for Tallisk", 2],
      ["0.10.0", "2026-10-03", "Seven EQ lessons", 1],
    ]);
    const iso = releaseNotes.map((r) => new Date(`${r.date}T00:00:00Z`).toISOString().slice(0, 10));
    expect(iso).toEqual(releaseNotes.map((r) => r.date));
    expect([...iso].sort().reverse()).toEqual(iso);
  });

  it.each<[string, string[]]>([
    ["0.12.2", ["No white flash when the editor opens."]],
    ["0.12.1", ["Closing the editor no longer hangs or crashes Live."]],
    ["0.12.3", ["Live readings and captures hear the whole tick, not one block of it."]],
    ["0.10.0", ["Quiet-not-thin and harsh (tonal or transient) alerts, the Before trace, and sweeping to a trouble spot."]],
  ])("%s reads as released", (version, notes) => {
    expect(releaseNotes.find((r) => r.version === version)?.notes).toEqual(notes);
  });

  it("the newest entry is the product's version, as the build checks", () => {
    const pkg = JSON.parse(readFileSync(new URL("../../package.json", import.meta.url), "utf8")) as { version: string };
    const project = /project\(Orvelline VERSION (\S+)/.exec(readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8"))?.[1];
    expect(releaseNotesProblem(releaseNotes, pkg.version)).toBeNull();
    expect(releaseNotesProblem(releaseNotes, project ?? "")).toBeNull();
    expect(releaseNotesProblem(releaseNotes, "0.18.0")).toMatch(/0\.17\.0.*0\.18\.0/);
    expect(releaseNotesProblem([], "0.17.0")).not.toBeNull();
  });
});
