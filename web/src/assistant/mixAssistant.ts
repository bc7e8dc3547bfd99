// The mix assistant: the definition every turn of the Assistant card runs
// for. Its tool list and its change recording fill in as the tools arrive;
// until then it talks and listens to nothing.
import { traceLine } from "../backend";
import { assistantInstructions, subscriptionNote } from "./instructions";
import { runAssistantTurn } from "./providers";
import type { AssistantDef, Around, ChatStep, ProviderHistory, ProviderOptions, ToolDef, TurnControl, TurnSettings } from "./types";

// Records nothing: no tool writes to Live yet.
export const noRecording: Around = { start: () => {}, finish: () => [] };

const mixTools: ToolDef[] = [];

export const mixAssistant: AssistantDef = {
  name: "the Orvelline Assistant",
  system: assistantInstructions,
  tools: () => mixTools,
  around: noRecording,
  trace: traceLine,
  subscriptionNote,
};

// What the chat panel runs a turn with (see turnDriver.ts).
export type RunTurn = (
  settings: TurnSettings,
  history: ProviderHistory,
  userText: string,
  context: string,
  onStep: (step: ChatStep) => void,
  control: TurnControl,
) => Promise<ProviderHistory>;

export const runMixTurn =
  (assistant: AssistantDef = mixAssistant, options: ProviderOptions = {}): RunTurn =>
  (settings, history, userText, context, onStep, control) =>
    runAssistantTurn(assistant, settings, history, userText, context, onStep, control, options);
