// How the low end (below 150 Hz) of this track and the reference add up: the
// verdict, the band a cut in Live would aim at, and the state of a
// before/after experiment started from the low-end panel.
import { traceLine, type ExperimentStatus } from "../backend/backend";
import type { MetersEvent } from "../backend/records";
import { deepestLowBand, lowBandCentres } from "../measure/zones";
import { ValueStore } from "../backend/stores";
import { fixed, signed } from "../format/units";
import { silenceFloor } from "../measure/readouts";

type LowFrame = Pick<MetersEvent, "refLowSum" | "refLowBandSum" | "refLowBandLevel" | "refSource" | "refPeer" | "refRms" | "rmsL" | "rmsR">;

// Among the low bands within 15 dB of the loudest, the one whose sum with the
// reference is lowest (the first on equal sums).
export function worstLowBand(frame: Pick<MetersEvent, "refLowBandSum" | "refLowBandLevel">): { hz: number; sum: number } | null {
  const hz = deepestLowBand(frame.refLowBandLevel, frame.refLowBandSum);
  if (hz === null) return null;
  return { hz, sum: frame.refLowBandSum[lowBandCentres.indexOf(hz as (typeof lowBandCentres)[number])] };
}

const signed1 = (v: number): string => signed(v);

export const lowEndValueText = (sum: number): string => `${signed1(sum)} dB vs power add`;

export const lowEndReferenceName = (f: Pick<MetersEvent, "refSource" | "refPeer">): string =>
  f.refSource === "peer" && f.refPeer !== "" ? f.refPeer : "the reference";

export const lowEndVerdictLimit = 1.5;

// A source plays nothing when its RMS is at or below the meters' silence floor.
const quiet = (rms: number): boolean => !(rms > silenceFloor);

export function lowEndVerdict(f: LowFrame): { text: string; tone: "bad" | "good" | "" } {
  const r = lowEndReferenceName(f);
  if (quiet(f.refRms))
    return { text: `No reference signal: ${r} is silent, so there is no low end to add up.`, tone: "" };
  if (quiet(f.rmsL) && quiet(f.rmsR)) return { text: "No signal on this track, so there is no low end to add up.", tone: "" };
  if (f.refLowSum <= -lowEndVerdictLimit)
    return {
      text: `Cancelling: ${r} and this track are attenuating each other below 150 Hz. Try Invert, or nudge one of them in time.`,
      tone: "bad",
    };
  if (f.refLowSum >= lowEndVerdictLimit)
    return { text: `Adding up: the low end stacks in phase with ${r}. Watch the combined level; one of them may need to give way.`, tone: "good" };
  return { text: `No cancellation: the low end of this track and ${r} add like independent sounds.`, tone: "" };
}

// The frequency "Cut … Hz in Live" offers, or null when it is not offered.
export function cutOffer(f: LowFrame, connected: boolean): number | null {
  if (!connected || f.refSource !== "peer") return null;
  return worstLowBand(f)?.hz ?? null;
}

export const polarityTitle =
  "Flip this instance's polarity for a moment and measure the low-end sum before and after. Keep it or put it back.";
export const cutTitle = (hz: number, selfName: string): string =>
  `Through the Live link: a -4 dB bell at ${hz} Hz on band 8 of an EQ Eight before Orvelline on ${selfName === "" ? "this track" : selfName}, measured before and after. Needs this instance named after its Live track.`;

export const runningText = (kind: string, hz: number): string =>
  kind === "cut" ? `Measuring, cutting ${hz} Hz in Live, measuring again…` : "Measuring, flipping, measuring again…";

export function doneNote(r: ExperimentStatus): { text: string; tone: "good" | "bad" | "" } {
  const d = r.delta;
  const verdict = d >= 1 ? `better by ${fixed(d, 1)} dB.` : d <= -1 ? `worse by ${fixed((-d), 1)} dB.` : "about the same.";
  return {
    text: `${signed1(r.before)} dB → ${signed1(r.after)} dB: ${verdict} ${r.detail}`,
    tone: d >= 1 ? "good" : d <= -1 ? "bad" : "",
  };
}

// ---------------------------------------------------------------------------
// The panel's experiment

export type LowEndState =
  | { status: "idle" }
  | { status: "running"; kind: string; hz: number }
  | { status: "done"; result: ExperimentStatus }
  // Keep or Put back was chosen and is on its way
  | { status: "resolving"; result: ExperimentStatus; keep: boolean }
  | { status: "note"; text: string };

export const noteMs = 5000;

// The fix group shows while something runs or has a result, and while idle
// only when the low end sums below a power add.
export const fixShown = (hasExperiment: boolean, sum: number, state: LowEndState, silent = false): boolean =>
  hasExperiment && ((sum < 0 && !silent) || state.status !== "idle");

// Either side plays nothing: there is no low-end sum to judge or to mend.
export const lowEndSilent = (f: Pick<MetersEvent, "refRms" | "rmsL" | "rmsR">): boolean => quiet(f.refRms) || (quiet(f.rmsL) && quiet(f.rmsR));

export type StartExperiment = (kind: string, hz: number) => Promise<ExperimentStatus | null>;
export type ResolveExperiment = (keep: boolean) => Promise<ExperimentStatus | null>;
export type AskExperiment = () => Promise<ExperimentStatus | null>;

// The phases of a running experiment, as the plug-in names them.
const runningPhases = new Set(["baseline", "applying", "settling", "measuring"]);
export const experimentPollMs = 500;

// What the panel shows for an experiment the plug-in reports; null when
// there is nothing to show (idle).
export function stateOfExperiment(s: ExperimentStatus): LowEndState | null {
  if (s.phase === "done" && s.ok) return { status: "done", result: s };
  if (runningPhases.has(s.phase)) return { status: "running", kind: s.kind, hz: s.hz };
  return null;
}

export const resolvingText = (keep: boolean): string => (keep ? "Keeping it…" : "Putting it back…");

const settled = <T>(p: Promise<T | null>): Promise<T | null> => p.catch(() => null);

export class LowEndRun {
  readonly store = new ValueStore<LowEndState>({ status: "idle" });
  private noteTimer: ReturnType<typeof setTimeout> | null = null;
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private gone = false;

  private set(state: LowEndState): void {
    if (this.gone) return;
    if (this.noteTimer !== null) clearTimeout(this.noteTimer);
    this.noteTimer = null;
    this.store.set(state);
    if (state.status === "note")
      this.noteTimer = setTimeout(() => {
        this.noteTimer = null;
        this.store.set({ status: "idle" });
      }, noteMs);
  }

  async start(kind: string, hz: number, onExperiment: StartExperiment): Promise<void> {
    if (this.store.get().status !== "idle") return;
    traceLine(`experiment start ${kind} ${hz !== 0 ? `${hz} Hz` : ""}`);
    this.set({ status: "running", kind, hz });
    const reply = await settled(onExperiment(kind, hz));
    if (reply === null) this.set({ status: "note", text: "The plug-in did not answer." });
    else if (reply.ok) this.set({ status: "done", result: reply });
    else this.set({ status: "note", text: reply.error !== "" ? reply.error : "That did not work." });
  }

  // Once per result, however often it is asked for.
  async resolve(keep: boolean, onResolve: ResolveExperiment): Promise<void> {
    const s = this.store.get();
    if (s.status !== "done") return;
    this.set({ status: "resolving", result: s.result, keep });
    traceLine(`experiment ${keep ? "kept" : "put back"}`);
    const reply = await settled(onResolve(keep));
    this.set({ status: "note", text: keep ? "Kept." : reply !== null && reply.detail !== "" ? reply.detail : "Put back." });
  }

  // The panel is shown (again): an experiment that is running or waiting for
  // Keep or Put back (started before the panel last went away) comes back
  // from the plug-in, and a running one is followed until it ends.
  attach(ask?: AskExperiment): void {
    this.gone = false;
    if (ask === undefined || this.store.get().status !== "idle") return;
    const follow = async (): Promise<void> => {
      this.pollTimer = null;
      const reply = await settled(ask());
      if (this.gone || reply === null) return;
      const now = this.store.get().status;
      if (now !== "idle" && now !== "running") return;
      const state = stateOfExperiment(reply);
      if (state === null) {
        if (now === "running") this.set({ status: "idle" });
        return;
      }
      this.set(state);
      if (state.status === "running") this.pollTimer = setTimeout(() => void follow(), experimentPollMs);
    };
    void follow();
  }

  // The panel is gone (the reference went away): no timer runs on, and late
  // answers change nothing.
  dispose(): void {
    this.gone = true;
    if (this.noteTimer !== null) clearTimeout(this.noteTimer);
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.noteTimer = this.pollTimer = null;
  }
}
