// The mix assistant: the definition every turn of the Assistant card runs
// for. Its tools edit the mix in Live through the recording command, so every
// change lands in a record its card can undo; the listening tools follow the
// editing ones.
import { traceLine } from "../backend/backend";
import { changeRecording, holdChanges, recordedLiveCommand } from "./changes";
import { assistantInstructions, subscriptionNote } from "./instructions";
import { filesStore } from "./listenAccess";
import { listeningTools } from "./listeningTools";
import { liveTools } from "./liveTools";
import { runAssistantTurn } from "./providers";
import type { AssistantDef, ChatStep, ProviderHistory, ProviderOptions, ToolDef, TurnControl, TurnSettings } from "./types";

const mixTools: ToolDef[] = [
  ...liveTools(recordedLiveCommand),
  ...listeningTools(filesStore, recordedLiveCommand, { hold: holdChanges }),
];

export const mixAssistant: AssistantDef = {
  name: "the Orvelline Assistant",
  system: assistantInstructions,
  tools: () => mixTools,
  around: changeRecording,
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
