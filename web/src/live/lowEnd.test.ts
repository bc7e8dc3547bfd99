import { afterEach, describe, expect, it, vi } from "vitest";

// Trace lines go through the bridge; they are recorded here.
const bridge = vi.hoisted(() => ({ lines: [] as string[] }));
vi.mock("../backend/bridge", () => ({
  hasBackend: () => true,
  juceModule: async () => ({}),
  callNative: async (name: string, args: { line?: string }) => {
    if (name === "orvellineDebug") bridge.lines.push(args.line ?? "");
    return true;
  },
}));

import type { ExperimentStatus } from "../backend/backend";
import * as sample from "../backend/backendSamples";
import {
  cutOffer,
  cutTitle,
  doneNote,
  fixShown,
  LowEndRun,
  lowEndSilent,
  lowEndValueText,
  lowEndVerdict,
  runningText,
  worstLowBand,
  type LowEndState,
} from "./lowEnd";
import { defaultMeters, type MetersEvent } from "../backend/records";

afterEach(() => {
  vi.useRealTimers();
  bridge.lines = [];
});

// Both this track and the reference playing, unless a case says otherwise.
const frame = (over: Partial<MetersEvent>): MetersEvent => ({ ...defaultMeters(), refActive: true, rmsL: 0.1, rmsR: 0.1, refRms: 0.1, ...over });

describe("worstLowBand", () => {
  it.each<[string, number[], number[], { hz: number; sum: number } | null]>([
    ["the quiet band is more than 15 dB under the loudest", [-20, -30, -40], [-1, -6, -9], { hz: 70, sum: -6 }],
    ["within 15 dB the lowest sum wins", [-20, -30, -35], [-1, -6, -9], { hz: 120, sum: -9 }],
    ["equal sums: the first", [-24, -24, -24], [-3, -5, -5], { hz: 70, sum: -5 }],
    ["the loudest band alone", [-10, -40, -50], [2, -6, -9], { hz: 40, sum: 2 }],
    ["not three levels", [-20, -30], [-1, -6, -9], null],
    ["not three sums", [-20, -30, -40], [], null],
  ])("%s", (_, levels, sums, result) => expect(worstLowBand({ refLowBandLevel: levels, refLowBandSum: sums })).toEqual(result));
});

describe("the value and the verdict", () => {
  const cancelling = "and this track are attenuating each other below 150 Hz. Try Invert, or nudge one of them in time.";
  it.each<[number, Partial<MetersEvent>, string, string, string]>([
    [-2, { refSource: "peer", refPeer: "Kick" }, "-2.0 dB vs power add", `Cancelling: Kick ${cancelling}`, "bad"],
    [-1.5, { refSource: "sidechain", refPeer: "" }, "-1.5 dB vs power add", `Cancelling: the reference ${cancelling}`, "bad"],
    [-1.49, { refSource: "peer", refPeer: "" }, "-1.5 dB vs power add", "No cancellation: the low end of this track and the reference add like independent sounds.", ""],
    [-0.4, { refSource: "peer", refPeer: "Kick" }, "-0.4 dB vs power add", "No cancellation: the low end of this track and Kick add like independent sounds.", ""],
    [0, { refSource: "snapshot", refPeer: "Kick" }, "+0.0 dB vs power add", "No cancellation: the low end of this track and the reference add like independent sounds.", ""],
    [1.5, { refSource: "peer", refPeer: "Bass" }, "+1.5 dB vs power add", "Adding up: the low end stacks in phase with Bass. Watch the combined level; one of them may need to give way.", "good"],
  ])("refLowSum %d", (sum, ref, value, text, tone) => {
    expect(lowEndValueText(sum)).toBe(value);
    expect(lowEndVerdict(frame({ refLowSum: sum, ...ref }))).toEqual({ text, tone });
  });

  // Silence reads as silence: a silent reference (at or below the meters'
  // floor, 1e-5) or a silent track has no low end to add up, and no fix.
  it.each<[string, Partial<MetersEvent>, string]>([
    ["a silent peer", { refSource: "peer", refPeer: "Kick", refRms: 1e-5 }, "No reference signal: Kick is silent, so there is no low end to add up."],
    ["a silent sidechain", { refSource: "sidechain", refRms: 0 }, "No reference signal: the reference is silent, so there is no low end to add up."],
    ["a silent track", { rmsL: 0, rmsR: 1e-5 }, "No signal on this track, so there is no low end to add up."],
  ])("with %s", (_, over, text) => {
    const f = frame({ refLowSum: -3, ...over });
    expect(lowEndVerdict(f)).toEqual({ text, tone: "" });
    expect(lowEndSilent(f)).toBe(true);
    expect(fixShown(true, -3, { status: "idle" }, true)).toBe(false);
  });
  it("one channel playing is not silence", () => {
    expect(lowEndSilent(frame({ rmsL: 0, rmsR: 2e-5 }))).toBe(false);
  });

  it.each<[string, number, LowEndState, boolean]>([
    ["-0.4 while idle", -0.4, { status: "idle" }, true],
    ["+0.4 while idle", 0.4, { status: "idle" }, false],
    ["+0.4 with a note", 0.4, { status: "note", text: "Kept." }, true],
    ["+2 while running", 2, { status: "running", kind: "polarity", hz: 0 }, true],
  ])("the fix group at %s", (_, sum, state, shown) => {
    expect(fixShown(true, sum, state)).toBe(shown);
    expect(fixShown(false, sum, state)).toBe(false);
  });

  it.each<[string, Partial<MetersEvent>, boolean, number | null]>([
    ["a peer reference while connected", { refSource: "peer" }, true, 70],
    ["a sidechain reference offers only the flip", { refSource: "sidechain" }, true, null],
    ["not connected", { refSource: "peer" }, false, null],
    ["no band levels", { refSource: "peer", refLowBandLevel: [] }, true, null],
  ])("the cut with %s", (_, over, connected, hz) =>
    expect(cutOffer(frame({ refLowBandLevel: [-20, -30, -40], refLowBandSum: [-1, -6, -9], ...over }), connected)).toBe(hz),
  );

  it("the cut's title and the running notes", () => {
    expect(cutTitle(70, "")).toBe(
      "Through the Live link: a -4 dB bell at 70 Hz on band 8 of an EQ Eight before Orvelline on this track, measured before and after. Needs this instance named after its Live track.",
    );
    expect(cutTitle(40, "Kick")).toContain("before Orvelline on Kick, measured");
    expect(runningText("polarity", 0)).toBe("Measuring, flipping, measuring again…");
    expect(runningText("cut", 120)).toBe("Measuring, cutting 120 Hz in Live, measuring again…");
  });
});

describe("the done note", () => {
  const result = (before: number, after: number): ExperimentStatus => ({
    ...sample.experiment("polarity", 0),
    before,
    after,
    delta: after - before,
    detail: "Polarity flipped on this instance.",
  });
  it.each<[number, number, string, string]>([
    [-2.3, -1.8, "-2.3 dB → -1.8 dB: about the same. Polarity flipped on this instance.", ""],
    [-2, -1, "-2.0 dB → -1.0 dB: better by 1.0 dB. Polarity flipped on this instance.", "good"],
    [0.25, -0.75, "+0.3 dB → -0.8 dB: worse by 1.0 dB. Polarity flipped on this instance.", "bad"],
    [-3.2, 1.4, "-3.2 dB → +1.4 dB: better by 4.6 dB. Polarity flipped on this instance.", "good"],
  ])("before %d, after %d", (before, after, text, tone) => expect(doneNote(result(before, after))).toEqual({ text, tone }));
});

describe("LowEndRun", () => {
  const status = (over: Partial<ExperimentStatus>): ExperimentStatus => ({ ...sample.experiment("polarity", 0), ...over });

  it.each<[string, ExperimentStatus | null | Error, LowEndState]>([
    ["a result", status({}), { status: "done", result: status({}) }],
    [
      "a refusal with its error",
      status({ ok: false, phase: "idle", error: "Live did not apply the change in time." }),
      { status: "note", text: "Live did not apply the change in time." },
    ],
    ["a refusal without one", status({ ok: false, error: "" }), { status: "note", text: "That did not work." }],
    ["no answer", null, { status: "note", text: "The plug-in did not answer." }],
    ["a failed call", new Error("gone"), { status: "note", text: "The plug-in did not answer." }],
  ])("an experiment that ends with %s", async (_, reply, state) => {
    vi.useFakeTimers();
    const run = new LowEndRun();
    const seen: LowEndState[] = [];
    run.store.subscribe(() => seen.push(run.store.get()));
    await run.start("cut", 70, async () => (reply instanceof Error ? Promise.reject(reply) : reply));
    expect(seen).toEqual([{ status: "running", kind: "cut", hz: 70 }, state]);
    expect(bridge.lines).toEqual(["experiment start cut 70 Hz"]);
    // A note goes back to idle after 5 s; a result stays.
    await vi.advanceTimersByTimeAsync(4999);
    expect(run.store.get()).toEqual(state);
    await vi.advanceTimersByTimeAsync(1);
    expect(run.store.get()).toEqual(state.status === "note" ? { status: "idle" } : state);
  });

  it.each<[boolean, ExperimentStatus | null, string, string]>([
    [true, sample.resolved(true), "Kept.", "experiment kept"],
    [false, status({ phase: "idle", detail: "Polarity put back." }), "Polarity put back.", "experiment put back"],
    [false, status({ phase: "idle", detail: "" }), "Put back.", "experiment put back"],
    [false, null, "Put back.", "experiment put back"],
  ])("resolving with keep %s", async (keep, reply, text, line) => {
    vi.useFakeTimers();
    const run = new LowEndRun();
    await run.start("polarity", 0, async () => status({}));
    const asked: boolean[] = [];
    await run.resolve(keep, async (k) => {
      asked.push(k);
      return reply;
    });
    expect(asked).toEqual([keep]);
    expect(run.store.get()).toEqual({ status: "note", text });
    // The polarity start line ends with a space.
    expect(bridge.lines).toEqual(["experiment start polarity ", line]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(run.store.get()).toEqual({ status: "idle" });
  });

  it("Keep or Put back sends once however often it is clicked", async () => {
    const run = new LowEndRun();
    await run.start("polarity", 0, async () => status({}));
    const asked: boolean[] = [];
    let answer: (s: ExperimentStatus | null) => void = () => {};
    const resolve = (k: boolean) => {
      asked.push(k);
      return new Promise<ExperimentStatus | null>((r) => (answer = r));
    };
    const first = run.resolve(false, resolve);
    expect(run.store.get()).toEqual({ status: "resolving", result: status({}), keep: false });
    await run.resolve(false, resolve);
    await run.resolve(true, resolve);
    answer(status({ phase: "idle", detail: "Polarity put back." }));
    await first;
    expect(asked).toEqual([false]);
    expect(run.store.get()).toEqual({ status: "note", text: "Polarity put back." });
  });

  // A panel shown again (the tab left and opened again) asks the plug-in:
  // a result waiting for Keep or Put back comes back, a running experiment is
  // followed until it ends, an idle one leaves the panel idle.
  it.each<[string, ExperimentStatus[], LowEndState[]]>([
    ["a result waiting", [status({ phase: "done" })], [{ status: "done", result: status({ phase: "done" }) }]],
    ["nothing", [status({ phase: "idle", ok: false })], []],
    [
      "one running",
      [status({ phase: "settling", ok: false, kind: "cut", hz: 70 }), status({ phase: "measuring", ok: false, kind: "cut", hz: 70 }), status({ phase: "done", kind: "cut", hz: 70 })],
      [{ status: "running", kind: "cut", hz: 70 }, { status: "running", kind: "cut", hz: 70 }, { status: "done", result: status({ phase: "done", kind: "cut", hz: 70 }) }],
    ],
    [
      "one that failed meanwhile",
      [status({ phase: "baseline", ok: false }), status({ phase: "idle", ok: false, error: "Live did not answer." })],
      [{ status: "running", kind: "polarity", hz: 0 }, { status: "idle" }],
    ],
  ])("shown again with %s", async (_, replies, states) => {
    vi.useFakeTimers();
    const run = new LowEndRun();
    const seen: LowEndState[] = [];
    run.store.subscribe(() => seen.push(run.store.get()));
    let asked = 0;
    run.attach(async () => replies[Math.min(asked++, replies.length - 1)]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(seen).toEqual(states);
    expect(asked).toBe(replies.length);
    run.dispose();
  });

  it("a second start while one runs is ignored; a panel that went away takes no late answer", async () => {
    let answer: (s: ExperimentStatus) => void = () => {};
    const starts: string[] = [];
    const start = (kind: string) => {
      starts.push(kind);
      return new Promise<ExperimentStatus | null>((resolve) => (answer = resolve));
    };
    const run = new LowEndRun();
    const first = run.start("polarity", 0, start);
    await run.start("cut", 40, start);
    expect(starts).toEqual(["polarity"]);
    run.dispose();
    answer(status({}));
    await first;
    expect(run.store.get()).toEqual({ status: "running", kind: "polarity", hz: 0 });
  });
});
