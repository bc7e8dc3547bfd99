// What the Assistant card holds: the mix assistant's panel, given what the
// page knows about this instance, its peers and the Live link.
//
// <AssistantContent settings onSetup instance peers live demo />
//   instance: this instance's name; peers: the other instances' names; live:
//   the Live line (the link's state, or the demonstration's); demo: the
//   preview's demonstration chat (demo=chat without the plug-in).
import { useCallback } from "react";
import { demoListening, listeningNames, mixContext } from "../instructions";
import type { TurnSettings } from "../types";
import { AssistantPanel } from "./AssistantPanel";

export interface AssistantContentProps {
  settings: TurnSettings | null;
  onSetup: () => void;
  instance: string;
  peers: string[];
  live: string;
  demo: boolean;
}

export function AssistantContent({ settings, onSetup, instance, peers, live, demo }: AssistantContentProps) {
  const listening = demo ? demoListening : listeningNames(instance, peers);
  const names = listening.join("\n");
  // Asked at the start of every turn, so it reads what the page knows then.
  const context = useCallback(() => mixContext(instance, names === "" ? [] : names.split("\n"), live), [instance, names, live]);
  return (
    <AssistantPanel
      settings={settings}
      context={context}
      onSetup={onSetup}
      demo={demo}
      listening={listening}
      live={live}
      selected={instance !== "" ? `This Orvelline: ${instance}` : ""}
      instance={instance}
    />
  );
}
