// The shapes the assistant's page half is built from. Every module of
// web/src/assistant/ speaks these; later pieces (tools, change records, chat
// storage, the chat panel, the settings form, the subscription provider) plug
// in here.
//
// ToolDef            one tool the model may call: name, description,
//                    input_schema (a JSON Schema object) and run(input,
//                    signal) giving a promise of a JSON-serialisable result.
//                    The signal aborts when the user stops the turn or starts
//                    a new chat: a tool should give up at its next await; one
//                    that does not is left behind (the turn ends anyway and its
//                    late answer is dropped). A failure is a thrown Error whose
//                    message is a sentence for the model.
// Around             {start(toolName), finish() → ChangeRecord[]}: brackets
//                    every tool call so the change recorder knows which tool
//                    wrote what; finish() ends the recording and hands back the
//                    records that hold something.
// AssistantDef       what a turn is run for: name, system(name, context) →
//                    the instruction text, tools() → ToolDef[] in order,
//                    around, trace(line), subscriptionNote.
// TurnSettings       the settings a turn reads (provider, apiKey, model,
//                    openaiKey, openaiModel); the stored settings object
//                    carries more and fits as it is.
// ProviderHistory    the provider's own conversation, kept between turns and
//                    saved with the chat; never converted between providers.
// ChatStep           what a turn hands to onStep: an AssistantStep {role
//                    "assistant", text} or a ToolStep {role "tool", id, text
//                    (the tool's name), detail, status, ms, result, writes}.
//                    A tool step is sent twice under one id: "running" first,
//                    then "done" or "failed"; the later one replaces the first.
// ChatMessage        a step, a UserMessage {role "user", text}, or an
//                    assistant message carrying its meta line.
// TurnControl        {signal, usage {input, output}}: the abort signal and the
//                    token counts each loop adds to.
// LoopOptions        {baseURL, fetch} for one web provider: the vendors'
//                    public endpoints unless a test points a loop elsewhere.
//                    Never a user setting.
// StepHandler        (step) → void.
// Trace lines        "assistant tool <name> <input as compact JSON, ≤ 200>"
//                    and "assistant tool <name> failed: <error, ≤ 200>"; never
//                    a key or a header.

export type Provider = "anthropic" | "openai" | "subscription";

// The changes the assistant made in Live during one tool call, one record
// per place (a track, a return, Main, or one device on one of them), as the
// change recorder keeps them (changes.ts). Plain JSON: records travel with
// their tool step and are saved with the chat.
//
// ChangeRecord  id ("m1", "m2", … for the page's lifetime), place (the track's
//               name, or "<track> · <device>"; "Track" or "device" when Live
//               did not list it), tool, changes (in the order made), ok (false
//               when a write failed and nothing stands), loaded (a device the
//               tool added: where, at which index, by which name), error (the
//               failed write's text).
// ChangeEntry   label, from and to (display texts; from "" when unknown), undo
//               (the Remote Script command that puts it back, or "noop"),
//               after (the value Live reported after the write) and check
//               (where Undo reads that value again). Entries on a device the
//               same tool added carry neither after nor check.
export type CheckType = "volume" | "pan" | "send" | "mute" | "solo" | "enabled" | "param";

export interface ChangeCheck {
  type: CheckType;
  ref: Record<string, number>;
  param?: string;
  send?: number;
}

export interface ChangeEntry {
  label: string;
  from: string;
  to: string;
  undo: { type: string; params: Record<string, unknown> };
  after?: number | boolean;
  check?: ChangeCheck;
}

export interface LoadedDevice {
  ref: Record<string, number>;
  index: number;
  name: string;
}

export interface ChangeRecord {
  id: string;
  place: string;
  tool: string;
  changes: ChangeEntry[];
  ok: boolean;
  loaded?: LoadedDevice;
  error?: string;
}

export interface ToolDef {
  name: string;
  description: string;
  input_schema: Record<string, unknown>;
  run(input: Record<string, unknown>, signal: AbortSignal): Promise<unknown>;
}

export interface Around {
  start(toolName: string): void;
  finish(): ChangeRecord[];
}

export interface AssistantDef {
  name: string;
  system(name: string, context: string): string;
  tools(): ToolDef[];
  around: Around;
  trace(line: string): void;
  subscriptionNote: string;
}

export interface TurnSettings {
  provider: string;
  apiKey: string;
  model: string;
  openaiKey: string;
  openaiModel: string;
}

// Messages API and Chat Completions message objects, as the vendors define
// them; the page reads only a few of their fields.
export type AnthropicMessage = { role: "user" | "assistant"; content: unknown };
export type OpenAIMessage = { role: string; content?: unknown; tool_calls?: unknown; tool_call_id?: string };

export type ProviderHistory =
  | { provider: "anthropic"; messages: AnthropicMessage[] }
  | { provider: "openai"; messages: OpenAIMessage[] }
  | { provider: "subscription"; session: string };

export interface UserMessage {
  role: "user";
  text: string;
}

export interface AssistantStep {
  role: "assistant";
  text: string;
  // The timing line ("Claude Opus 5.5 · 2.4s · 1.2k in / 80 out") or "Stopped";
  // set by the turn driver, never by a loop.
  meta?: string;
}

export type ToolStatus = "running" | "done" | "failed";

export interface ToolStep {
  role: "tool";
  id: string;
  text: string;
  detail: string;
  status: ToolStatus;
  ms?: number;
  result?: string;
  writes?: ChangeRecord[];
}

export type ChatStep = AssistantStep | ToolStep;
export type ChatMessage = UserMessage | ChatStep;
export type StepHandler = (step: ChatStep) => void;

export interface Usage {
  input: number;
  output: number;
}

export interface TurnControl {
  signal: AbortSignal;
  usage: Usage;
}

export type Fetch = typeof fetch;

export interface LoopOptions {
  baseURL?: string;
  fetch?: Fetch;
}

export interface ProviderOptions {
  anthropic?: LoopOptions;
  openai?: LoopOptions;
}

export interface ModelOption {
  id: string;
  label: string;
  hint: string;
}

// The error every loop fails with once the turn is stopped.
export function stoppedError(): Error {
  const e = new Error("Stopped");
  e.name = "AbortError";
  return e;
}

export function throwIfStopped(signal: AbortSignal): void {
  if (signal.aborted) throw stoppedError();
}

// A stop as the chat panel recognises one: named AbortError, or saying
// "abort" in its message.
export const isAbort = (e: unknown): boolean =>
  e instanceof Error && (e.name === "AbortError" || /abort/i.test(e.message));

export const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

// A count from a usage object: null (as the client library sends unused
// counts) or missing is 0.
export const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
