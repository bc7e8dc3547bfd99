import { describe, expect, it } from "vitest";
import { cardHandle, changeStatus, changeSummary, noCardStates, shownChanges, type CardStates } from "./changeCards";
import type { ChangeRecord } from "./types";

const entry = (label: string, from: string, to: string) => ({ label, from, to, undo: { type: "noop", params: {} } });
const changed: ChangeRecord = { id: "m1", place: "Vocal", tool: "mixer", changes: [entry("Volume", "-1.1 dB", "-3.0 dB"), entry("Pan", "C", "C")], ok: true };
const added: ChangeRecord = {
  id: "m2",
  place: "Pads · EQ Eight",
  tool: "eq",
  changes: [entry("4 Frequency", "", "250 Hz")],
  ok: true,
  loaded: { ref: { track_index: 4 }, index: 0, name: "EQ Eight" },
};
const failed: ChangeRecord = { id: "m3", place: "Bass", tool: "mixer", changes: [], ok: false, error: "Bass has no send 5" };

describe("change cards", () => {
  it.each([
    [changed, "1 change", "Changed"],
    [{ ...changed, changes: [...changed.changes, entry("Mute", "Off", "On")] }, "2 changes", "Changed"],
    [added, "A new EQ Eight, in front of Orvelline", "Added"],
    [failed, "0 changes", "Didn't go in"],
  ])("%#: %s, %s", (record, summary, status) => {
    expect(changeSummary(record)).toBe(summary);
    expect(changeStatus(record)).toBe(status);
  });

  it("lists only the entries whose value moved", () => {
    expect(shownChanges(changed).map((c) => c.label)).toEqual(["Volume"]);
  });

  it("keeps each card's state and note per record, as JSON the chat saves", () => {
    let states: CardStates = noCardStates();
    let wrote = 0;
    const update = (next: (s: CardStates) => CardStates) => (states = next(states));
    const handle = (r: ChangeRecord) => cardHandle(states, r, update, () => ++wrote);
    expect(handle(changed).now).toBe(changed);
    handle(changed).change(changed, "Vocal: Volume has been changed since; undo it in Live instead.");
    handle(added).change(null, "Removed the EQ Eight.");
    states = JSON.parse(JSON.stringify(states));
    expect(handle(changed)).toMatchObject({ now: changed, note: "Vocal: Volume has been changed since; undo it in Live instead." });
    expect(handle(added)).toMatchObject({ w0: added, now: null, note: "Removed the EQ Eight." });
    expect(handle(failed).note).toBeUndefined();
    expect(wrote).toBe(2);
  });
});
