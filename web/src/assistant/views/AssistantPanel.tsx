// The chat panel wired for the mix assistant: its name, texts, suggestions,
// turns, change cards and side.
//
// <AssistantPanel settings context onSetup demo listening live selected
//   instance />
//   settings: the assistant settings (null until loaded); context(): the
//   context text; onSetup(): opens Settings at the assistant's section; demo:
//   shows the demonstration chat; listening: the instances it hears through;
//   live: the Live line; selected: the scope's label ("" for none); instance:
//   this instance's name.
import { demoChat } from "../demoChat";
import { runMixTurn } from "../mixAssistant";
import type { ChangeRecord, TurnSettings } from "../types";
import { ChangeSlot } from "./ChangeCard";
import { ChatPanel } from "./ChatPanel";
import { MixContext } from "./MixContext";

export interface AssistantPanelProps {
  settings: TurnSettings | null;
  context: () => string;
  onSetup: () => void;
  demo: boolean;
  listening: string[];
  live: string;
  selected: string;
  instance: string;
}

export const assistantName = "Orvelline Assistant";
export const intro =
  "The Orvelline Assistant hears your mix through every Orvelline in the set, finds the mud, the clashes, the harshness and the phase trouble, fixes them in Live with EQ, faders, sends and your devices, and listens again to check. Each move shows up here with Undo.";
export const suggestions = ["Fix my mix", "Find the issues, don't change anything", "Where's the mud?", "Is the kick fighting the bass?", "Compare with my references", "Why is it harsh?"];
export const followUps = ["Listen again", "Undo that if it's worse", "Now the low end", "Check against the references"];
export const stoppedText = "Stopped. Any move already made stays in Live; Undo on its card takes it back.";
const scopeTitle = "What 'this track' means: the track selected in Live. Loop-brace a section (Ctrl+L) to judge just that.";

const mixTurn = runMixTurn();
const isDone = (record: ChangeRecord) => record.ok;
const placeholder = () => "Ask it to find or fix something in the mix…";

// The demonstration's moves were never made, so its cards' Undo has nothing
// to put back in Live.
const demoUndo = async (record: ChangeRecord) => (record.loaded !== undefined ? `Removed the ${record.loaded.name}.` : "Put back as it was.");

export function AssistantPanel({ settings, context, onSetup, demo, listening, live, selected, instance }: AssistantPanelProps) {
  return (
    <ChatPanel
      name={assistantName}
      chatFile={instance !== "" ? `Orvelline ${instance}` : "Orvelline Assistant"}
      settings={settings}
      context={context}
      runTurn={mixTurn}
      onSetup={onSetup}
      demo={demo ? demoChat : undefined}
      intro={intro}
      suggestions={suggestions}
      followUps={followUps}
      placeholder={placeholder}
      scope={{ label: selected !== "" ? selected : "No track selected", title: scopeTitle }}
      stoppedText={stoppedText}
      isDone={isDone}
      renderCard={(handle) => <ChangeSlot handle={handle} undo={demo ? demoUndo : undefined} />}
      renderSide={(standing, { ready, status }) => <MixContext listening={listening} live={live} standing={standing} ready={ready} status={status} />}
    />
  );
}
