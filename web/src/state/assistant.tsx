// The assistant's settings, loaded once for the page: the Assistant card
// turns with them and the settings dialog's Assistant section edits them.
import { createContext, useContext, type ReactNode } from "react";
import { useAssistantSettings, type AssistantSettingsState } from "../assistant/useAssistantSettings";

const AssistantContext = createContext<AssistantSettingsState | null>(null);

export function AssistantProvider({ children }: { children: ReactNode }) {
  return <AssistantContext.Provider value={useAssistantSettings()}>{children}</AssistantContext.Provider>;
}

export function useAssistant(): AssistantSettingsState {
  const a = useContext(AssistantContext);
  if (a === null) throw new Error("useAssistant outside the assistant provider");
  return a;
}
