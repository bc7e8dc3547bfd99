import { describe, expect, it } from "vitest";
import type { LiveStatus, LiveTestResult, LiveTrack, TrackMatchResult } from "../backend/backend";
import {
  autoFindDue,
  autoFindRename,
  compareVersions,
  connectionText,
  findLine,
  installDir,
  installLabel,
  installNote,
  installOutcome,
  isDefaultName,
  lastErrorLine,
  liveStateLine,
  livePillClass,
  livePillText,
  livePillTitle,
  parsePort,
  scriptIsOld,
  settingsStatusText,
  tableRows,
  testLine,
} from "./live";

const folder = "/home/you/Documents/Ableton/User Library/Remote Scripts";
const status = (over: Partial<LiveStatus> = {}): LiveStatus => ({
  connected: false,
  status: "disconnected",
  liveVersion: "",
  remoteVersion: "",
  bundledVersion: "0.12.0",
  installedVersion: "",
  installed: false,
  scriptDir: folder,
  defaultScriptDir: folder,
  lastError: "",
  port: 9878,
  platform: "windows",
  ...over,
});
const connected = (over: Partial<LiveStatus> = {}) =>
  status({ connected: true, status: "connected", installed: true, liveVersion: "12.1.5", remoteVersion: "0.12.0", installedVersion: "0.12.0", ...over });
const installed = status({ installed: true, installedVersion: "0.12.0" });

describe("version order", () => {
  it.each<[string, string, number]>([
    ["0.9.4", "0.11.0", -1],
    ["0.10.2", "0.11.0", -1],
    ["0.11.0", "0.11.0", 0],
    ["0.12.0", "0.11.0", 1],
    ["1.0", "0.99.99", 1],
    ["0.11", "0.11.0", 0],
    ["0.11.0b2", "0.11.0", 1],
  ])("%s against %s is %d", (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
    expect(compareVersions(b, a)).toBe(order === 0 ? 0 : -order);
  });

  it.each<[string, boolean]>([
    ["0.9.4", true],
    ["0.10.2", true],
    ["0.11.0", false],
    ["0.12.0", false],
    ["", false],
  ])("a script %j needs installing again: %s", (v, old) => expect(scriptIsOld(v)).toBe(old));
});

describe("the default-name rule", () => {
  it.each<[string | null, boolean]>([
    [null, true],
    ["", true],
    ["Orvelline", true],
    ["Orvelline 3", true],
    ["Orvelline 12", true],
    ["Orvelline  3", false],
    ["Orvelline 3a", false],
    ["orvelline 3", false],
    ["Orvelline Bass", false],
    [" Orvelline", false],
    ["Bass", false],
  ])("%j is a default name: %s", (name, fallback) => expect(isDefaultName(name)).toBe(fallback));
});

describe("the pill", () => {
  it.each<[string, LiveStatus | null, string, string, string]>([
    ["no answer yet", null, "pill live-pill", "Ableton Live link: set up", "Live"],
    ["not installed", status(), "pill live-pill", "Ableton Live link: set up", "Live"],
    ["installed, Live closed", installed, "pill live-pill pill--waiting", "Script installed; Live is not answering. Click to test.", "Live"],
    ["connected", connected(), "pill live-pill pill--on", "Connected to Ableton Live. Click for details.", "Live 12.1.5"],
    ["connected, no version", connected({ liveVersion: "" }), "pill live-pill pill--on", "Connected to Ableton Live. Click for details.", "Live"],
  ])("%s", (_, s, classes, title, text) => {
    expect(livePillClass(s)).toBe(classes);
    expect(livePillTitle(s)).toBe(title);
    expect(livePillText(s)).toBe(text);
  });
});

describe("the dialog's texts", () => {
  it.each<[LiveStatus | null, string]>([
    [connected(), "Connected to Live 12.1.5 (script 0.12.0) on port 9878."],
    [connected({ remoteVersion: "" }), "Connected to Live 12.1.5 (script ?) on port 9878."],
    [status({ installed: true, port: 9001 }), "Script installed, Live is not answering on port 9001."],
    [status(), "Not set up yet. Three steps, about a minute."],
    [null, "Not set up yet. Three steps, about a minute."],
  ])("state line %#", (s, line) => expect(liveStateLine(s)).toBe(line));

  it.each<[LiveStatus | null, string, string]>([
    [null, folder, "Checking…"],
    [status(), folder, "Not installed."],
    [installed, folder, "Installed, version 0.12.0."],
    [status({ installed: true, installedVersion: "0.9.4" }), folder, "Installed version 0.9.4; this build ships 0.12.0. Install again to update."],
    [installed, "/opt/scripts ", "Installed, version 0.12.0. Custom folder; if Live's User Library moved, point this at its Remote Scripts folder."],
    [installed, ` ${folder} `, "Installed, version 0.12.0."],
  ])("install note %#", (s, field, note) => expect(installNote(s, field)).toBe(note));

  it("installs into the trimmed field, or into the default folder with an empty dir", () => {
    expect(installDir(` ${folder} `, status())).toBe("");
    expect(installDir(" /opt/scripts ", status())).toBe("/opt/scripts");
    expect(installDir("", status({ scriptDir: "/opt/scripts" }))).toBe("");
    expect([installLabel(null, false), installLabel(installed, false), installLabel(installed, true)]).toEqual(["Install", "Install again", "Installing…"]);
  });

  it.each<[LiveStatus | null, boolean, string]>([
    [null, false, "The plug-in did not answer."],
    [{ ...installed, installOk: true, installError: "" }, true, "Installed version 0.12.0. Restart Live, then do step 2."],
    [{ ...status(), installOk: false, installError: "Could not create /x/OrvellineLive (Permission denied)" }, false, "Could not create /x/OrvellineLive (Permission denied)"],
    [{ ...status(), installOk: false, installError: "" }, false, "Install failed."],
  ])("install outcome %#", (reply, ok, text) => expect(installOutcome(reply)).toEqual({ ok, text }));

  const track = (name: string, kind = "track", orvelline = false): LiveTrack => ({
    index: 0, kind, name, colour: "#888888", muted: false, soloed: false, volume: 0.85, pan: 0,
    devices: orvelline ? [{ index: 0, name: "Orvelline", className: "PluginDevice", active: true, orvelline: true }] : [],
  });
  const test = (over: Partial<LiveTestResult>): LiveTestResult => ({
    ok: true, rttMs: 7, error: "", liveVersion: "12.1.5", tempo: 124, sigNum: 4, sigDen: 4, playing: true,
    tracks: [track("Kick"), track("Bass")], returns: [track("A Reverb", "return")], master: track("Main", "master"), ...over,
  });
  it.each<[Partial<LiveTestResult>, string]>([
    [{}, "Live 12.1.5 answered in 7 ms. 124.0 BPM, 4/4, 2 tracks, playing."],
    [{ rttMs: 0, tempo: 97.25, sigNum: 7, sigDen: 8, playing: false, tracks: [track("Kick")] }, "Live 12.1.5 answered in under 1 ms. 97.3 BPM, 7/8, 1 track, stopped."],
    [{ tracks: [] }, "Live 12.1.5 answered in 7 ms. 124.0 BPM, 4/4, 0 tracks, playing."],
    [{ ok: false, error: "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again." }, "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again."],
  ])("test line %#", (over, line) => expect(testLine(test(over))).toBe(line));

  it("lists tracks, then returns, then the master", () => {
    expect(tableRows(test({})).map((t) => t.name)).toEqual(["Kick", "Bass", "A Reverb", "Main"]);
    expect(tableRows(test({ master: null, returns: [] })).map((t) => t.name)).toEqual(["Kick", "Bass"]);
  });

  const match = (over: Partial<TrackMatchResult>): TrackMatchResult => ({
    ok: true, best: "Bass", confident: true, samples: 40, candidates: [{ name: "Bass", score: 0.912 }], error: "", ...over,
  });
  it.each<[Partial<TrackMatchResult>, string]>([
    [{}, "This is Bass; named it."],
    [{ confident: false }, "Not sure. Closest: Bass."],
    [{ candidates: [{ name: "Bass", score: 0.912 }, { name: "Main", score: 0.4 }] }, "This is Bass; named it. Bass 0.91, Main 0.40."],
    [{ confident: false, candidates: [{ name: "Bass", score: 0.5 }, { name: "Kick", score: -0.125 }] }, "Not sure. Closest: Bass. Bass 0.50, Kick -0.13."],
    [{ ok: false, error: "Already looking." }, "Already looking."],
  ])("find line %#", (over, line) => expect(findLine(match(over))).toBe(line));

  it.each<[string, number | null]>([
    ["80", null],
    ["70000", null],
    ["x", null],
    ["", null],
    ["9000.5", null],
    ["-9000", null],
    ["1023", null],
    ["1024", 1024],
    ["9000", 9000],
    [" 9000 ", 9000],
    ["65535", 65535],
    ["65536", null],
  ])("port field %j applies %s", (field, port) => expect(parsePort(field)).toBe(port));

  it("shows the last error only while not connected", () => {
    expect(lastErrorLine(status({ lastError: "Connection refused" }))).toBe("Last error: Connection refused");
    expect(lastErrorLine(connected({ lastError: "Connection refused" }))).toBe("");
    expect(lastErrorLine(status())).toBe("");
  });
});

describe("texts for the other cards", () => {
  it.each<[LiveStatus | null, boolean, string]>([
    [null, true, "Not connected: set up the link in Settings → Live, or the assistant can only listen."],
    [installed, true, "Not connected: set up the link in Settings → Live, or the assistant can only listen."],
    [connected({ remoteVersion: "0.10.2" }), true, "Connected, but the Remote Script is 0.10.2: install it again (Settings → Live) for the mix moves."],
    [connected({ remoteVersion: "0.9.4" }), false, "Connected, but the Remote Script is 0.9.4: install it again (Settings → Live) for the mix moves."],
    [connected({ remoteVersion: "0.11.0" }), true, "Connected to Live 12.1.5 · playing"],
    [connected({ remoteVersion: "0.12.0" }), false, "Connected to Live 12.1.5 · stopped"],
  ])("connection text %#", (s, playing, text) => expect(connectionText(s, playing)).toBe(text));

  it.each<[LiveStatus | null, string]>([
    [connected({ port: 9001 }), "Connected to Live 12.1.5 on port 9001"],
    [installed, "Script installed; Live isn't answering"],
    [status(), "Not connected"],
    [null, "Not connected"],
  ])("settings status %#", (s, text) => expect(settingsStatusText(s)).toBe(text));
});

describe("the automatic Find my track", () => {
  const facts = { connected: true, done: false, playing: true, defaultName: true, backend: true };
  it.each<[string, Partial<typeof facts>, boolean]>([
    ["connected, playing, default name", {}, true],
    ["already done this connection", { done: true }, false],
    ["not connected", { connected: false }, false],
    ["stopped", { playing: false }, false],
    ["named by the user", { defaultName: false }, false],
    ["the preview", { backend: false }, false],
  ])("%s: runs %s", (_, over, due) => expect(autoFindDue({ ...facts, ...over })).toBe(due));

  const answer = (over: Partial<TrackMatchResult> = {}): TrackMatchResult => ({
    ok: true, best: "Kick", confident: true, samples: 40, candidates: [], error: "", ...over,
  });
  it.each<[string, TrackMatchResult | null, string | null, string | null]>([
    ["a confident match for a default name", answer(), "Orvelline 3", "Kick"],
    ["a name that has still not arrived", answer(), null, "Kick"],
    ["a name typed while the match ran", answer(), "Bass", null],
    ["a match that is not sure", answer({ confident: false }), "Orvelline 3", null],
    ["a failed match", answer({ ok: false, error: "Play the set first." }), "Orvelline", null],
    ["no best track", answer({ best: "" }), "Orvelline", null],
    ["no answer", null, "Orvelline", null],
  ])("%s renames to %j", (_, r, nameNow, renamed) => expect(autoFindRename(r, nameNow)).toBe(renamed));
});
