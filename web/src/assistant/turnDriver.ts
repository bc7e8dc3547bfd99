// The chat panel's side of a turn, without a view: the messages, the
// provider history, Send, Stop, New chat and Retry. A panel mounts it with
// useTurnDriver (useTurnDriver.ts) and draws its state.
//
// new TurnDriver(options)
//   options: settings (TurnSettings | null: no turn without them), context()
//   (the context text, asked at the start of every turn), notes() (the
//   project notes, "" when they fail), runTurn (mixAssistant.ts's RunTurn),
//   stoppedText, onWrote() (a turn changed something), onEnd() (a turn is
//   over: focus the input), onNewChat() (clear the cards and their notes).
// getState() → TurnState {messages, history, running, startedAt (Date.now()
//   of the send, null while idle), error {text, retry} | null}; subscribe(fn)
//   → unsubscribe.
// send(text) → whether the turn started (ignored when blank, while a turn runs
//   or without settings); retry() sends the failed text again; stop() ends the
//   running turn at once; newChat() ends it and empties the chat; load(messages,
//   history) puts a saved chat back; setOptions(partial) follows new settings
//   (a history of another provider becomes that provider's empty one).
//
// A stopped or failed turn leaves the history as it was before the turn: the
// model never sees it, while the chat keeps its messages. A turn's steps still
// running when it ends become failed: "Stopped." after a stop, else the turn's
// error, so the chat never shows a step as done that never finished. Steps
// that arrive after a turn ended (a tool that did not listen to its signal)
// are dropped.
import { errorText } from "../backend/backend";
import { stepResultLimit } from "./runTool";
import { metaLine } from "./meta";
import type { RunTurn } from "./mixAssistant";
import { modelLabel } from "./models";
import { emptyHistory } from "./providers";
import { isAbort, stoppedError, type ChatMessage, type ChatStep, type ProviderHistory, type TurnSettings, type Usage } from "./types";

export interface TurnDriverOptions {
  settings: TurnSettings | null;
  context: () => string;
  notes?: () => Promise<string>;
  runTurn: RunTurn;
  stoppedText: string;
  onWrote?: () => void;
  onEnd?: () => void;
  onNewChat?: () => void;
}

export interface TurnError {
  text: string;
  retry: string;
}

export interface TurnState {
  messages: ChatMessage[];
  history: ProviderHistory;
  running: boolean;
  startedAt: number | null;
  error: TurnError | null;
}

interface Turn {
  controller: AbortController;
  live: boolean;
  changed: boolean;
  // Index in messages of this turn's latest assistant step, -1 before one.
  latestReply: number;
  // Index in messages of this turn's user message.
  asked: number;
  started: number;
}

const providerOf = (settings: TurnSettings | null): string => emptyHistory(settings?.provider ?? "anthropic").provider;
const providerModel = (settings: TurnSettings): string => (settings.provider === "openai" ? settings.openaiModel : settings.model);

export class TurnDriver {
  private options: TurnDriverOptions;
  private state: TurnState;
  private turn: Turn | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(options: TurnDriverOptions) {
    this.options = options;
    this.state = { messages: [], history: emptyHistory(providerOf(options.settings)), running: false, startedAt: null, error: null };
  }

  getState = (): TurnState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<TurnState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  // A history of a provider other than the settings' starts afresh.
  private fitted(history: ProviderHistory): ProviderHistory {
    const provider = providerOf(this.options.settings);
    return history.provider === provider ? history : emptyHistory(provider);
  }

  setOptions(change: Partial<TurnDriverOptions>): void {
    this.options = { ...this.options, ...change };
    const history = this.fitted(this.state.history);
    if (history !== this.state.history) this.set({ history });
  }

  load(messages: ChatMessage[], history: ProviderHistory): void {
    if (this.state.running) return;
    this.set({ messages, history: this.fitted(history), error: null });
  }

  send(text: string): boolean {
    const ask = text.trim();
    const settings = this.options.settings;
    if (ask === "" || this.state.running || settings === null) return false;
    const turn: Turn = {
      controller: new AbortController(),
      live: true,
      changed: false,
      latestReply: -1,
      asked: this.state.messages.length,
      started: performance.now(),
    };
    this.turn = turn;
    const history = this.state.history;
    this.set({ messages: [...this.state.messages, { role: "user", text: ask }], running: true, startedAt: Date.now(), error: null });
    void this.run(turn, settings, history, ask);
    return true;
  }

  retry(): boolean {
    const error = this.state.error;
    return error !== null && this.send(error.retry);
  }

  stop(): void {
    const turn = this.turn;
    if (turn === null) return;
    // The abort first: a tool running now reports its step as stopped, with
    // whatever it changed, before the turn closes.
    turn.controller.abort();
    if (turn.live) this.stopped(turn);
  }

  newChat(): void {
    const turn = this.turn;
    if (turn !== null) {
      turn.live = false;
      this.turn = null;
      turn.controller.abort();
    }
    this.set({ messages: [], history: emptyHistory(providerOf(this.options.settings)), running: false, startedAt: null, error: null });
    this.options.onNewChat?.();
  }

  // Ends a running turn without a trace (the panel went away).
  dispose(): void {
    const turn = this.turn;
    if (turn === null) return;
    turn.live = false;
    this.turn = null;
    turn.controller.abort();
  }

  private onStep(turn: Turn, step: ChatStep): void {
    if (!turn.live) return;
    const messages = [...this.state.messages];
    const at = step.role === "tool" ? messages.findIndex((m) => m.role === "tool" && m.id === step.id) : -1;
    if (at >= 0) messages[at] = step;
    else messages.push(step);
    if (step.role === "assistant") turn.latestReply = messages.length - 1;
    if (step.role === "tool" && step.status === "done") turn.changed = true;
    this.set({ messages });
  }

  private async run(turn: Turn, settings: TurnSettings, history: ProviderHistory, ask: string): Promise<void> {
    const usage: Usage = { input: 0, output: 0 };
    const signal = turn.controller.signal;
    const aborted = new Promise<never>((_, reject) => signal.addEventListener("abort", () => reject(stoppedError()), { once: true }));
    aborted.catch(() => {});
    try {
      let notes = "";
      try {
        notes = (await Promise.race([this.options.notes?.() ?? Promise.resolve(""), aborted])) ?? "";
      } catch (e) {
        if (signal.aborted) throw e;
      }
      const context = notes.trim() !== "" ? `${this.options.context()}\n\n${notes}` : this.options.context();
      const next = await Promise.race([
        this.options.runTurn(settings, history, ask, context, (step) => this.onStep(turn, step), { signal, usage }),
        aborted,
      ]);
      if (!turn.live) return;
      const messages = [...this.state.messages];
      const reply = messages[turn.latestReply];
      if (reply?.role === "assistant")
        messages[turn.latestReply] = { ...reply, meta: metaLine(modelLabel(settings.provider, providerModel(settings)), performance.now() - turn.started, usage) };
      this.set({ messages, history: this.fitted(next) });
      this.end(turn);
    } catch (e) {
      if (!turn.live) return;
      if (isAbort(e) || signal.aborted) {
        this.stopped(turn);
        return;
      }
      // A step still running never finished: it failed with the turn.
      const text = errorText(e);
      this.set({ messages: this.closeRunning(turn, text.slice(0, stepResultLimit)), error: { text, retry: ask } });
      this.end(turn);
    }
  }

  // The turn's steps still marked running, as failed with this result.
  private closeRunning(turn: Turn, result: string): ChatMessage[] {
    return this.state.messages.map((m, i) => (i > turn.asked && m.role === "tool" && m.status === "running" ? { ...m, status: "failed", result } : m));
  }

  private stopped(turn: Turn): void {
    const messages = this.closeRunning(turn, "Stopped.");
    messages.push({ role: "assistant", text: this.options.stoppedText, meta: "Stopped" });
    this.set({ messages });
    this.end(turn);
  }

  private end(turn: Turn): void {
    turn.live = false;
    if (this.turn === turn) this.turn = null;
    this.set({ running: false, startedAt: null });
    if (turn.changed) this.options.onWrote?.();
    this.options.onEnd?.();
  }
}
