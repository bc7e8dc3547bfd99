// What the chat panel shows, worked out from the chat without a view.
//
// groupTurns(messages) → Group[]: every user message starts a group {ask,
//   replies, steps}; messages before the first one form a group without an
//   ask.
// shownStatus(step, live) → the status a step row shows: a step still marked
//   running in a turn that is no longer live reads "done".
// toolLabel(name) → the tool's name made readable ("mix_check" → "Mix check").
// stepFolds(step) → whether a step has something to unfold (a detail other
//   than "{}", or a result).
// stepsHead(steps, live) → the head of a turn's step list: whether it runs,
//   its text ("Working…", "1 step", "<n> steps"), how many failed and the
//   distinct tool names joined by " · ".
// elapsedText(ms) → the Thinking clock: "" in the first second, "<s>s" under
//   a minute, else "<m>:<ss>".
// cardState(record, cards) → the record's current state: the chat's cards
//   entry when there is one (null once undone), else the record itself.
// standingRecords(messages, cards, isDone) → every record of the chat that
//   still stands (not undone, isDone true), in the order made.
// chipsUnder(...) → the chips under the log (see the function).
// changedLine(record) → {place, text} for "Changed in this chat".
// copyText(group) → the group's reply bodies joined by an empty line.
// statusText(name, settings, ready) → the side's status line.
import { defaultModel, providerKey, providerModel } from "./assistantSettings";
import type { CardStates } from "./changeCards";
import { modelLabel } from "./models";
import { splitNextLine } from "./nextLine";
import { type AssistantStep, type ChangeRecord, type ChatMessage, type ToolStatus, type ToolStep, type TurnSettings } from "./types";

export interface Group {
  ask: string | null;
  replies: AssistantStep[];
  steps: ToolStep[];
}

export type Cards = CardStates["cards"];

export function groupTurns(messages: ChatMessage[]): Group[] {
  const groups: Group[] = [];
  let group: Group | null = null;
  for (const m of messages) {
    if (m.role === "user") {
      group = { ask: m.text, replies: [], steps: [] };
      groups.push(group);
      continue;
    }
    if (group === null) {
      group = { ask: null, replies: [], steps: [] };
      groups.push(group);
    }
    if (m.role === "assistant") group.replies.push(m);
    else group.steps.push(m);
  }
  return groups;
}

export const shownStatus = (step: ToolStep, live: boolean): ToolStatus => (step.status === "running" && !live ? "done" : step.status);

export const stepStateText: Record<ToolStatus, string> = { running: "Running…", failed: "Failed", done: "Done" };

export function toolLabel(name: string): string {
  const spaced = name.replace(/_/g, " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export const stepFolds = (step: ToolStep): boolean => (step.detail !== "" && step.detail !== "{}") || (step.result ?? "") !== "";

export interface StepsHead {
  running: boolean;
  text: string;
  failed: number;
  names: string;
}

export function stepsHead(steps: ToolStep[], live: boolean): StepsHead {
  const running = live && steps.some((s) => s.status === "running");
  const failed = steps.filter((s) => shownStatus(s, live) === "failed").length;
  const names = [...new Set(steps.map((s) => toolLabel(s.text)))].join(" · ");
  const text = running ? "Working…" : `${steps.length} ${steps.length === 1 ? "step" : "steps"}`;
  return { running, text, failed, names };
}

export function elapsedText(ms: number): string {
  const s = Math.floor(ms / 1000);
  if (s < 1) return "";
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const turnRecords = (group: Group): ChangeRecord[] => group.steps.flatMap((s) => s.writes ?? []);

export const cardState = (record: ChangeRecord, cards: Cards): ChangeRecord | null => (record.id in cards ? cards[record.id] : record);

export function standingRecords(messages: ChatMessage[], cards: Cards, isDone: (r: ChangeRecord) => boolean): ChangeRecord[] {
  const out: ChangeRecord[] = [];
  for (const m of messages) {
    if (m.role !== "tool") continue;
    for (const w of m.writes ?? []) {
      const now = cardState(w, cards);
      if (now !== null && isDone(now)) out.push(now);
    }
  }
  return out;
}

export interface ChipsInput {
  groups: Group[];
  running: boolean;
  cards: Cards;
  isDone: (r: ChangeRecord) => boolean;
  suggestions: string[];
  followUps: string[];
}

// None while a turn runs or when the last turn has no reply; else the last
// reply's Next items; without those, the follow-ups when the last turn left a
// change standing, else the first four suggestions.
export function chipsUnder({ groups, running, cards, isDone, suggestions, followUps }: ChipsInput): string[] {
  const last = groups.at(-1);
  if (running || last === undefined || last.replies.length === 0) return [];
  const next = splitNextLine(last.replies[last.replies.length - 1].text).next;
  if (next.length > 0) return next;
  const standing = turnRecords(last).some((w) => {
    const now = cardState(w, cards);
    return now !== null && isDone(now);
  });
  return standing ? followUps : suggestions.slice(0, 4);
}

export function changedLine(record: ChangeRecord): { place: string; text: string } {
  if (record.loaded !== undefined) return { place: record.place, text: `${record.loaded.name} added` };
  return { place: record.place, text: record.changes.filter((e) => e.from !== e.to).map((e) => `${e.label} ${e.to}`).join(", ") };
}

export const copyText = (group: Group): string => group.replies.map((r) => splitNextLine(r.text).body).join("\n\n");

export const isReady = (settings: TurnSettings | null, demo: boolean): boolean =>
  demo || (settings !== null && providerKey(settings) !== "");

export function statusText(name: string, settings: TurnSettings | null, ready: boolean): string {
  if (ready) return `${name} · ${settings === null ? modelLabel("anthropic", defaultModel) : modelLabel(settings.provider, providerModel(settings))}`;
  return settings?.provider === "openai" ? "Needs an OpenAI API key" : "Needs an Anthropic API key";
}
