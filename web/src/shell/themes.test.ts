import { describe, expect, it } from "vitest";
import { chooseTheme, parseColour, withAlpha } from "./themes";

describe("chooseTheme", () => {
  it.each([
    [null, null, "gunmetal"],
    [null, "midnight", "gunmetal"],
    [null, "rose", "rose"],
    ["ember", "rose", "ember"],
    ["midnight", "rose", "rose"],
    ["midnight", "midnight", "gunmetal"],
    ["vornlabs", null, "vornlabs"],
    ["", "", "gunmetal"],
    ["Ember", null, "gunmetal"],
  ])("address %s, stored %s gives %s", (query, stored, want) => {
    expect(chooseTheme(query, stored)).toBe(want);
  });
});

describe("parseColour", () => {
  it.each([
    ["rgb(25, 28, 31)", [25, 28, 31]],
    ["rgba(122, 151, 255, 0.18)", [122, 151, 255]],
    ["rgba(12.5, 0.75, 254.9, 0.5)", [12.5, 0.75, 254.9]],
    ["rgb(1 2 3 / 0.4)", [1, 2, 3]],
    ["#ff6933", [255, 105, 51]],
    ["0a0B0c", [10, 11, 12]],
    ["#fff", [124, 155, 255]],
    ["hsl(214 11% 11%)", [124, 155, 255]],
    ["", [124, 155, 255]],
    ["rgb(", [124, 155, 255]],
    ["transparent", [124, 155, 255]],
  ])("%s", (text, want) => {
    expect(parseColour(text)).toEqual(want);
  });

  it("adds an alpha to an rgb text", () => {
    expect(withAlpha("rgb(1,2,3)", 0.25)).toBe("rgba(1,2,3,0.25)");
  });
});

describe("applyTheme", () => {
  it("leaves one theme class, none for vornlabs, and stores the id", async () => {
    const classes = new Set<string>(["app-root", "theme-aqua"]);
    const stored = new Map<string, string>();
    const g = globalThis as Record<string, unknown>;
    g.document = {
      documentElement: { classList: { add: (c: string) => classes.add(c), remove: (c: string) => classes.delete(c) } },
    };
    g.window = { localStorage: { setItem: (k: string, v: string) => stored.set(k, v), getItem: (k: string) => stored.get(k) ?? null } };
    try {
      const { applyTheme } = await import("./themes");
      applyTheme("ember");
      applyTheme("rose");
      expect([...classes].sort()).toEqual(["app-root", "theme-rose"]);
      expect(stored.get("orvelline.theme")).toBe("rose");
      applyTheme("vornlabs");
      expect([...classes]).toEqual(["app-root"]);
    } finally {
      delete g.document;
      delete g.window;
    }
  });
});
