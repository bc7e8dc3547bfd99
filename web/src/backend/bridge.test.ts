import { afterEach, describe, expect, it, vi } from "vitest";
import { callNative, fromNorm, hasBackend, initialisationValue, juceLibrary, toNorm, usableRange } from "./bridge";
import { onBackendEvent, resetStats, setAnalyser, setScope, startKeyCapture } from "./feeds";

const globals = globalThis as { window?: unknown };

afterEach(() => {
  delete globals.window;
});

describe("bridge without the plug-in", () => {
  it("has no backend, no JUCE module, and the calls answer null or nothing", async () => {
    expect(hasBackend()).toBe(false);
    expect(juceLibrary).toBeNull();
    expect(initialisationValue("orvellineVersion")).toBeUndefined();
    await expect(callNative("orvellineGetInfo")).resolves.toBeNull();
    await expect(Promise.all([setScope({ windowMs: 100 }), setAnalyser({ avg: 2 }), resetStats(), startKeyCapture(10)])).resolves.toEqual([
      undefined, undefined, undefined, undefined,
    ]);
  });

  it("reads initialisation values from the framework's one-element arrays", () => {
    globals.window = { __JUCE__: { backend: {}, initialisationData: { orvellineVersion: ["0.17.0"], empty: [], bare: "x" } } };
    expect(hasBackend()).toBe(true);
    expect(initialisationValue("orvellineVersion")).toBe("0.17.0");
    expect(initialisationValue("empty")).toBeUndefined();
    expect(initialisationValue("bare")).toBeUndefined();
    expect(initialisationValue("missing")).toBeUndefined();
  });
});

describe("backend events", () => {
  it("registers one dispatcher per event however often feeds come and go", () => {
    const listeners: [string, (p: unknown) => void][] = [];
    const backend = { addEventListener: vi.fn((id: string, fn: (p: unknown) => void) => listeners.push([id, fn])) };
    globals.window = { __JUCE__: { backend } };
    const seen: string[] = [];
    const leaveA = onBackendEvent("orvellineMeters", () => seen.push("a"));
    leaveA();
    const leaveB = onBackendEvent("orvellineMeters", () => seen.push("b"));
    onBackendEvent("orvellineMeters", () => seen.push("c"));
    expect(backend.addEventListener).toHaveBeenCalledTimes(1);
    listeners[0][1]({});
    leaveB();
    listeners[0][1]({});
    expect(seen).toEqual(["b", "c", "c"]);
  });
});

describe("ranges and texts", () => {
  it.each([
    ["log", 20, 20000, 632.4555320336759, 0.5],
    ["log", 20, 20000, 5, 0],
    ["log", 20, 20000, 1e9, 1],
    ["lin", -24, 24, 12, 0.75],
    ["lin", -24, 24, 99, 1],
  ] as const)("toNorm %s %d..%d of %d is %d and back", (scale, lo, hi, v, n) => {
    expect(toNorm(scale, lo, hi, v)).toBeCloseTo(n, 12);
    expect(fromNorm(scale, lo, hi, n)).toBeCloseTo(Math.min(hi, Math.max(lo, v)), 9);
  });

  it.each([
    ["log", 0, 1, false], // the framework's placeholder range
    ["lin", 0, 1, true],
    ["log", 10, 20000, true],
    ["lin", 5, 5, false],
    ["lin", 6, 5, false],
    ["lin", Number.NaN, 5, false],
    ["log", -1, 5, false],
  ] as const)("a %s range %d..%d is usable: %s", (scale, start, end, ok) => {
    expect(usableRange(scale, start, end)).toBe(ok);
  });
});
