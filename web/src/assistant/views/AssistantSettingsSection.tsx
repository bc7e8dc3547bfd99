// The settings dialog's Assistant section: its lead, then the form once the
// settings are loaded.
import { readingSettings, setupLead } from "../setupForm";
import type { AssistantSettingsState } from "../useAssistantSettings";
import { AssistantSetup } from "./AssistantSetup";

export function AssistantSettingsSection({ state, onDone }: { state: AssistantSettingsState; onDone?: () => void }) {
  return (
    <>
      <p className="settings__lead">{setupLead}</p>
      {state.settings !== null ? (
        <AssistantSetup settings={state.settings} onSettings={state.replace} onDone={onDone} />
      ) : state.loadError !== null ? (
        <p className="setup__note setup__note--warn" role="alert">
          Couldn't read the settings: {state.loadError}
        </p>
      ) : (
        <p className="settings__hint">{readingSettings}</p>
      )}
    </>
  );
}
