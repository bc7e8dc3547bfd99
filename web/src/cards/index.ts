// Every card by its workspace tab.
import type { ComponentType } from "react";
import type { TabId } from "../shell/shell";
import { AnalyserCard } from "./AnalyserCard";
import { AssistantCard } from "./AssistantCard";
import { BandsCard } from "./BandsCard";
import { DepthCard } from "./DepthCard";
import { KeyCard } from "./KeyCard";
import { LoudnessCard } from "./LoudnessCard";
import { PhaseCard } from "./PhaseCard";

export const cards: Record<TabId, ComponentType> = {
  analyser: AnalyserCard,
  loudness: LoudnessCard,
  key: KeyCard,
  depth: DepthCard,
  phase: PhaseCard,
  bands: BandsCard,
  assistant: AssistantCard,
};

// The cards beside the analyser in the grid and focus layouts, in order.
export const sideCards: readonly TabId[] = ["phase", "loudness", "key", "depth"];
