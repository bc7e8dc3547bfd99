import { describe, expect, it } from "vitest";
import { describeReply, formatDecibels } from "./App";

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
