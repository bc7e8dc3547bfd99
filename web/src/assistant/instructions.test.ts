import { describe, expect, it } from "vitest";
import type { LiveStatus } from "../backend/backend";
import { assistantInstructions, contextLiveText, demoListening, listeningNames, mixContext, subscriptionNote } from "./instructions";

const lines = assistantInstructions("ignored name", "CONTEXT").split("\n");

describe("the instructions", () => {
  it("are eleven lines and the context, and name the assistant whatever name they are given", () => {
    expect(lines).toHaveLength(12);
    expect(lines[11]).toBe("CONTEXT");
    expect(lines[0]).toMatch(/^You are the Orvelline Assistant, the mix engineer inside Orvelline/);
    expect(assistantInstructions("Bob", "c")).not.toContain("Bob");
  });

  // Every rule, number and tool name each line must carry.
  it.each([
    [0, ["Ableton Live", "each named after its track", "fix it in Live", "listen again"]],
    [1, ["listen, diagnose, fix, listen again"]],
    [2, ["get_mix first", "mix_check", "orvelline_live", "mix_review", "find_space", "duck_check", "mix_contribution", "song_pass", "range: loop", "play_from_bar", "transport", "no instance is publishing", "on the bus", "main groups"]],
    [3, ["track, the frequency and how much", "4 dB at 250 Hz", "150-400 Hz", "below 120 Hz", "2-6 kHz", "phase and mono", "depth", "against the references"]],
    [4, ["sidechain on the sustained part", "mirror_eq", "timing", "never EQ", "polarity flip", "cuts before boosts", "eq, 1.5-3 dB", "(mixer)", "a send", "(device)", "not on the bus", "Never more than 3 dB", "limiter", "Main unless asked", "never stack duckers", "no new plug-ins"]],
    [5, ["same range", "before and after", "try_move", "keep: false", "Undo", "bands_matched_db", "mostly level", "mix_fix", "mirror_eq", "proposals", "dry_run: true"]],
    [6, ['"6 dB of headroom"', "0 dBTP", "master fader", "30 Hz high-pass", "12 dB/oct at 20-25 Hz", "under 30 Hz", "parallel path", "high- and low-pass", "measured as a problem and heard", "-14 LUFS", "not a target", "crest collapses", "100-150 Hz", "side under mid", "mastered", "heroes", "5 dB over balanced", "never fix it down"]],
    [7, ["soloed or muted", "between_phrases", "G - Drums and G - Drums LOW", "pads, strings", "bus is clear", "Give track with every change", "stale index"]],
    [8, ["fix my mix", "whole loop", "without fix", "change nothing", "fix that"]],
    [9, ["card with Undo", "one clear move at a time", "(track, what, from, to)"]],
    [10, ['exactly "Next: <first> | <second> | <third>"', "two or three", "under six words", "name the track or the frequency", "never generic", "hides the line"]],
  ])("line %i says what it must", (n, required) => {
    for (const text of required) expect(lines[n]).toContain(text);
  });

  it("name the web tools' track argument as they spell it", () => {
    expect(lines.join("\n")).not.toContain("track_name");
  });

  it("leave the companion's tools to the subscription note", () => {
    for (const text of [
      "Claude Code",
      "Claude subscription",
      "Tallisk MCP server",
      "mcp__tallisk__",
      "get_set (instead of get_mix)",
      "mixer, eq, get_device_parameters and set_device_parameter, device_on and load_device",
      "track_index, return_index, or -1 for Main",
      "track_name",
      "orvelline_live, mix_check, mix_review, mix_target, find_space, duck_check, mix_contribution, try_move, mix_fix, song_pass",
      "transport",
      "old and new value",
      "undo tool",
      "Remote Script",
    ])
      expect(subscriptionNote).toContain(text);
    expect(lines.join("\n")).not.toContain("mcp__tallisk__");
  });
});

const status = (change: Partial<LiveStatus>): LiveStatus => ({
  connected: true,
  status: "connected",
  liveVersion: "12.1.5",
  remoteVersion: "0.11.0",
  bundledVersion: "0.11.0",
  installedVersion: "0.11.0",
  installed: true,
  scriptDir: "",
  defaultScriptDir: "",
  lastError: "",
  port: 9878,
  platform: "windows",
  ...change,
});

describe("the context", () => {
  it.each([
    ["", [], 'This Orvelline instance is called "Orvelline". Orvelline instances in this Live set right now: none.'],
    ["Bus", ["Kick", "", "Bass"], 'This Orvelline instance is called "Bus". Orvelline instances in this Live set right now: Bus, Kick, Bass.'],
  ])("for %j with peers %j", (self, peers, start) => {
    expect(mixContext(self, listeningNames(self, peers), "LIVE")).toBe(`${start} Live: LIVE`);
  });

  it.each([
    [null, false, false, "Not connected: set up the link in Settings → Live, or the assistant can only listen."],
    [status({ connected: false }), true, false, "Not connected: set up the link in Settings → Live, or the assistant can only listen."],
    [status({ remoteVersion: "0.9.4" }), true, false, "Connected, but the Remote Script is 0.9.4: install it again (Settings → Live) for the mix moves."],
    [status({ remoteVersion: "0.10.9" }), true, false, "Connected, but the Remote Script is 0.10.9: install it again (Settings → Live) for the mix moves."],
    [status({ remoteVersion: "0.11.0" }), true, false, "Connected to Live 12.1.5 · playing"],
    [status({ remoteVersion: "0.12.1" }), false, false, "Connected to Live 12.1.5 · stopped"],
    [null, false, true, "Connected to Live 12.1 · playing"],
  ])("Live %#: %s", (s, playing, demo, text) => expect(contextLiveText(s, playing, demo)).toBe(text));

  it("lists the demonstration's instances", () => {
    expect(mixContext("Main", demoListening, contextLiveText(null, false, true))).toBe(
      'This Orvelline instance is called "Main". Orvelline instances in this Live set right now: Main, Kick, Bass, Pads, Vocal. Live: Connected to Live 12.1 · playing',
    );
  });
});
