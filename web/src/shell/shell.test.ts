import { afterEach, describe, expect, it } from "vitest";
import { debugNoteText, describeReply, focusTarget, readQuery, readStored, selfIsBus, settlePending, snapshotColour, startingTab, storedDepthTab, writeStored } from "./shell";

const globals = globalThis as { window?: unknown };
afterEach(() => {
  delete globals.window;
});

function storage(values: Record<string, string>) {
  globals.window = { localStorage: { getItem: (k: string) => values[k] ?? null, setItem: (k: string, v: string) => (values[k] = v) } };
}

describe("storage and query keys", () => {
  it("a failing storage reads as absent and drops writes", () => {
    globals.window = {
      localStorage: {
        getItem: () => {
          throw new Error("denied");
        },
        setItem: () => {
          throw new Error("quota");
        },
      },
    };
    expect(readStored("orvelline.tab")).toBeNull();
    expect(() => writeStored("orvelline.tab", "key")).not.toThrow();
    expect(startingTab(null, readStored("orvelline.tab"))).toBe("analyser");
  });

  it.each([
    ["key", "bands", "key"], [null, "bands", "bands"], ["foo", "foo", "analyser"], [null, null, "analyser"], ["nope", "phase", "phase"],
  ])("query tab %j over stored %j starts on %j", (query, stored, tab) => {
    expect(startingTab(query, stored)).toBe(tab);
  });

  it.each([["?layout=grid", "grid"], ["?layout=focus", "focus"], ["?layout=tabs", "tabs"], ["?layout=Grid", "tabs"], ["", "tabs"]])(
    "%s gives the %s layout",
    (search, layout) => {
      expect(readQuery(search).layout).toBe(layout);
    },
  );

  it.each([["7", 2], ["-1", 0], ["1", 1], ["x", 0]])("a stored depth view %s gives %d", (stored, view) => {
    storage({ "orvelline.depthTab": stored });
    expect(storedDepthTab()).toBe(view);
  });
});

describe("shared helpers", () => {
  it.each([
    ["Mix Bus", null, true], [" master ", null, true], ["2-track", null, true], ["2track", "", true], ["Mixer", null, false],
    ["", null, false], ["Main", "Master", false], ["master", "Master", true],
  ])("%j with Live's main track %j is a bus: %s", (name, main, bus) => {
    expect(selfIsBus(name, main)).toBe(bus);
  });

  it.each([
    ["Phase meter", { tab: "phase", card: "phase", display: null }],
    ["landscape", { tab: "depth", card: "depth", display: null }],
    ["EQ audit", { tab: "depth", card: "depth", display: null }],
    ["bands", { tab: "bands", card: null, display: null }],
    ["Loudness", { tab: "loudness", card: null, display: null }],
    ["key", { tab: "key", card: null, display: null }],
    ["space", { tab: "analyser", card: "analyser", display: "space" }],
    ["Spectrum tilt", { tab: "analyser", card: "analyser", display: "spectrum" }],
    ["elsewhere", { tab: "analyser", card: null, display: null }],
  ])("an alert for %j leads to %j", (where, target) => {
    expect(focusTarget(where)).toEqual(target);
  });

  it("colours snapshots by their place in the list, modulo 7", () => {
    const list = Array.from({ length: 9 }, (_, i) => ({ name: `s${i}` }));
    expect(["s0", "s1", "s7", "s8", "missing"].map((n) => snapshotColour(n, list))).toEqual(["#f2d24f", "#9be7ff", "#f2d24f", "#9be7ff", "#f2d24f"]);
  });

  it.each([
    ["snap:A", "A", "", null], ["snap:A", "", "A", "snap:A"], ["peer:Kick", "", "Kick", null], ["", "", "", null], ["", "", "Kick", ""], [null, "A", "", null],
  ])("pending %j with meters snapshot %j and peer %j leaves %j", (pending, snap, peer, left) => {
    expect(settlePending(pending, snap, peer)).toBe(left);
  });

  it("the debug note", () => {
    const saved = { ok: true, dir: "/d", files: ["state.json", "trace.txt"], screenshot: false, error: "" };
    expect(debugNoteText(saved, false)).toBe("Saved state.json, trace.txt (no screenshot on this platform)");
    expect(debugNoteText({ ...saved, screenshot: true }, false)).toBe("Saved state.json, trace.txt");
    expect(debugNoteText({ ...saved, ok: false }, false)).toBe("Could not save");
    expect(debugNoteText({ ...saved, ok: false, error: "Disk full." }, false)).toBe("Disk full.");
    expect(debugNoteText(saved, true)).toBe("Saving a debug report needs the plug-in.");
  });
});

describe("page texts", () => {
  it.each([
    ["This build of Orvelline does not have the plug-in information yet.", "This build of Orvelline does not have the plug-in information yet."],
    [{ name: "Orvelline", version: "0.17.0", format: "Standalone", host: "" }, "Orvelline · 0.17.0 · Standalone"],
    [true, "true"],
    [null, "null"],
  ])("describes the reply %j", (reply, text) => {
    expect(describeReply(reply)).toBe(text);
  });
});
