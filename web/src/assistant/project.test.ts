// The set location, the project files and the notes against a stand-in of the
// native side (projectStandIn.ts), and the Project page's Folder fact.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { globalDir, projectStandIn, savedLocation } from "./projectStandIn";

const native = vi.hoisted(() => ({ backend: true, standIn: null as null | { call(name: string, arg: unknown): Promise<unknown> } }));
vi.mock("../backend/bridge", () => ({
  hasBackend: () => native.backend,
  callNative: async (name: string, arg: unknown) => native.standIn?.call(name, arg) ?? null,
}));

import {
  chooseSet,
  currentSetLocation,
  locateSet,
  projectNotes,
  readProjectFile,
  resetSetLocation,
  safeFileName,
  toSetLocation,
  writeProjectFile,
} from "./project";
import { folderFact } from "./projectPage";

let s = projectStandIn();
beforeEach(() => {
  s = projectStandIn();
  native.standIn = s;
  native.backend = true;
  resetSetLocation();
});

describe("safeFileName", () => {
  it.each([
    ["Song A", "Song A"],
    ['a\\b/c:d*e?f"g<h>i|j', "a-b-c-d-e-f-g-h-i-j"],
    ["a//\\\\b", "a-b"],
    ["..hidden", "hidden"],
    [" . .x ", "x"],
    ["  padded  ", "padded"],
    ["", "Untitled"],
    ["...", "Untitled"],
    ["/", "-"],
    ["x".repeat(100), "x".repeat(80)],
    ["é".repeat(90), "é".repeat(80)],
    ["🎛".repeat(81), "🎛".repeat(80)],
  ])("%j → %j", (name, expected) => {
    expect(safeFileName(name)).toBe(expected);
  });
});

describe("the set location", () => {
  it("normalises what the native side answers", () => {
    expect(toSetLocation(null)).toBeNull();
    expect(toSetLocation("Song")).toBeNull();
    expect(toSetLocation({})).toEqual({ name: "", project: "", als: "", folder: "", how: "unknown", unsaved: false });
    expect(toSetLocation({ name: "S", how: 3, unsaved: "yes", folder: 7 })).toEqual({ name: "S", project: "", als: "", folder: "", how: "unknown", unsaved: false });
  });

  it("locating makes the answer current, also none; a choice only with a folder", async () => {
    s.location = savedLocation("Song", "/sets/Song Project");
    expect(await locateSet()).toEqual(s.location);
    expect(currentSetLocation()).toEqual(s.location);
    s.location = { ...savedLocation("Picked", ""), folder: "", how: "unknown" };
    expect((await chooseSet())?.how).toBe("unknown");
    expect(currentSetLocation()?.name).toBe("Song");
    s.location = { ...savedLocation("Picked", "/p"), how: "chosen" };
    await chooseSet();
    expect(currentSetLocation()?.name).toBe("Picked");
    s.location = null;
    expect(await locateSet()).toBeNull();
    expect(currentSetLocation()).toBeNull();
  });

  it("without the native side nothing is asked", async () => {
    native.backend = false;
    expect(await locateSet()).toBeNull();
    expect(await readProjectFile("global", "notes.md")).toBeNull();
    expect(await writeProjectFile("global", "notes.md", "x")).toBe(false);
    expect(s.calls).toEqual([]);
  });
});

describe("project files", () => {
  it("the project scope needs a located folder", async () => {
    expect(await readProjectFile("project", "notes.md")).toBeNull();
    expect(await writeProjectFile("project", "notes.md", "x")).toBe(false);
    expect(s.calls).toEqual([]);
    s.location = savedLocation("Song", "/sets/Song Project");
    await locateSet();
    expect(await writeProjectFile("project", "notes.md", "Kick first.")).toBe(true);
    expect(await readProjectFile("project", "notes.md")).toBe("Kick first.");
    expect(s.files.get("/sets/Song Project/.vornlabs/notes.md")).toBe("Kick first.");
    expect(await readProjectFile("project", "missing.md")).toBeNull();
    s.failWrites = true;
    expect(await writeProjectFile("project", "notes.md", "y")).toBe(false);
  });
});

describe("projectNotes", () => {
  const cases: [string, string | undefined, string | undefined, string][] = [
    ["neither", undefined, undefined, ""],
    ["blank ones", "  \n", "\t", ""],
    ["the standing notes", "Mono below 120 Hz.", undefined, "The producer's standing notes (for every project):\nMono below 120 Hz."],
    ["this project's", undefined, "Vocal up front.", "Notes for this project (Song):\nVocal up front."],
    [
      "both, standing ones first",
      "Mono below 120 Hz.",
      "Vocal up front.",
      "The producer's standing notes (for every project):\nMono below 120 Hz.\n\nNotes for this project (Song):\nVocal up front.",
    ],
  ];
  it.each(cases)("%s", async (_, standing, here, expected) => {
    s.location = savedLocation("Song", "/sets/Song Project");
    await locateSet();
    if (standing !== undefined) s.files.set(`${globalDir}/notes.md`, standing);
    if (here !== undefined) s.files.set("/sets/Song Project/.vornlabs/notes.md", here);
    expect(await projectNotes()).toBe(expected);
  });

  it("a set without a name is 'this project'", async () => {
    s.location = { ...savedLocation("", "/sets/x"), name: "" };
    await locateSet();
    s.files.set("/sets/x/.vornlabs/notes.md", "Keep it dry.");
    expect(await projectNotes()).toBe("Notes for this project:\nKeep it dry.");
  });
});

describe("the Folder fact", () => {
  it.each([
    [null, "Works inside the plug-in, in Live.", false],
    [{ ...savedLocation("Untitled", ""), folder: "", how: "unsaved", unsaved: true }, "This set hasn't been saved yet. Save it in Live and its folder is found.", true],
    [savedLocation("Song", "/s/Song Project"), "/s/Song Project (found from Live's log)", false],
    [{ ...savedLocation("Song", "/s"), how: "remembered" }, "/s (found as remembered with the set)", false],
    [{ ...savedLocation("Song", "/s"), how: "search" }, "/s (found in your set folders)", false],
    [{ ...savedLocation("Song", "/s"), how: "chosen" }, "/s (found as you chose it)", false],
    [{ ...savedLocation("Song", "/s"), how: "odd" }, "/s", false],
    [{ ...savedLocation("Song", ""), folder: "", how: "unknown" }, 'Couldn\'t find where "Song" is saved. Choose its .als once and it is remembered with the set.', true],
    [{ ...savedLocation("", ""), name: "", folder: "", how: "unknown" }, "Couldn't find where this set is saved. Choose its .als once and it is remembered with the set.", true],
  ])("%j", (location, text, warn) => {
    expect(folderFact(location)).toEqual({ text, warn });
  });
});
