import { describe, expect, it } from "vitest";
import { aboutFacts, debugHint, isSettingsSection, openingSection, sectionForKey, settingsSections } from "./settings";

describe("settings sections", () => {
  it("come in their order with their labels", () => {
    expect(settingsSections.map((s) => `${s.id}:${s.label}`)).toEqual([
      "appearance:Appearance", "live:Live", "assistant:Assistant", "project:Project",
      "diagnostics:Diagnostics", "about:About", "history:Version history",
    ]);
    expect(isSettingsSection("history")).toBe(true);
    expect(isSettingsSection("History")).toBe(false);
  });

  it.each<[string, string, string | null]>([
    ["appearance", "ArrowDown", "live"],
    ["appearance", "ArrowUp", "history"],
    ["history", "ArrowDown", "appearance"],
    ["diagnostics", "ArrowUp", "project"],
    ["about", "Home", "appearance"],
    ["live", "End", "history"],
    ["live", "ArrowRight", null],
    ["live", "Enter", null],
    ["live", "ArrowLeft", null],
  ])("from %s, %s leads to %s", (from, key, to) => {
    expect(sectionForKey(from as never, key)).toBe(to);
  });

  it.each<[unknown, string, string]>([
    [true, "about", "about"],
    ["assistant", "about", "assistant"],
    ["history", "appearance", "history"],
  ])("opening with %j after %s shows %s", (open, last, shown) => {
    expect(openingSection(open as never, last as never)).toBe(shown);
  });

  it("About's facts and Diagnostics' hint follow the backend", () => {
    expect(aboutFacts({ version: "0.17.0", format: "Standalone", host: "", connected: true })).toEqual([
      ["Version", "0.17.0"], ["Format", "Standalone"], ["Host", "—"], ["Running", "As a plug-in"], ["Website", "vornlabs.com"],
    ]);
    expect(aboutFacts({ version: "dev", format: "", host: "Live", connected: false }).slice(1, 4)).toEqual([
      ["Format", "—"], ["Host", "Live"], ["Running", "Browser preview (sample data)"],
    ]);
    expect(debugHint(true)).toBe("Shortcut: Ctrl+Shift+D (⌘⇧D on a Mac), anywhere in Orvelline.");
    expect(debugHint(false)).toBe("Needs the plug-in: this is the browser preview.");
  });
});
