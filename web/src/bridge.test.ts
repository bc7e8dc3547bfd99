import { afterEach, describe, expect, it } from "vitest";
import { callNative, hasBackend, initialisationValue } from "./bridge";
import { describeReply, formatDecibels } from "./App";

const globals = globalThis as { window?: unknown };

afterEach(() => {
  delete globals.window;
});

describe("bridge", () => {
  it("without the plug-in there is no backend and no JUCE module is loaded", async () => {
    expect(hasBackend()).toBe(false);
    expect(initialisationValue("orvellineVersion")).toBeUndefined();
    await expect(callNative("orvellineGetInfo")).rejects.toThrow("The plug-in is not connected.");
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

describe("page texts", () => {
  it.each([
    ["This build of Orvelline does not have the plug-in information yet.", "This build of Orvelline does not have the plug-in information yet."],
    [{ name: "Orvelline", version: "0.17.0", format: "Standalone", host: "" }, "Orvelline · 0.17.0 · Standalone"],
    [true, "true"],
    [null, "null"],
  ])("describes the reply %j", (reply, text) => {
    expect(describeReply(reply)).toBe(text);
  });

  it.each([
    [0, "0.0 dB"],
    [-6.5, "-6.5 dB"],
    [12, "12.0 dB"],
    [-24, "-24.0 dB"],
  ])("formats %d dB", (db, text) => {
    expect(formatDecibels(db)).toBe(text);
  });
});
