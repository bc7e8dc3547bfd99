// The assistant settings the page keeps: loaded once when the root mounts,
// replaced by every save of the settings form.
//
// useAssistantSettings() → { settings (null until loaded), ready (the chosen
//   provider has its key: providerKey is not ""), loadError (the load's
//   failure, else null), replace(settings) }.
import { useCallback, useEffect, useState } from "react";
import { loadAssistantSettings, providerKey, type AssistantSettings } from "./assistantSettings";

export interface AssistantSettingsState {
  settings: AssistantSettings | null;
  ready: boolean;
  loadError: string | null;
  replace: (settings: AssistantSettings) => void;
}

export function useAssistantSettings(): AssistantSettingsState {
  const [settings, setSettings] = useState<AssistantSettings | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    loadAssistantSettings().then(
      (s) => live && setSettings(s),
      (e: unknown) => live && setLoadError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  const replace = useCallback((s: AssistantSettings) => setSettings(s), []);
  return { settings, ready: settings !== null && providerKey(settings) !== "", loadError, replace };
}
