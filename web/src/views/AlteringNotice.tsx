// The header's notice of what currently alters the sound, with Clear.
import { clearAltering, monitorState, type MonitorRelays } from "../state/monitorRelays";
import { alteringItems, alteringText, alteringTitle } from "../monitor/monitoring";

export function AlteringNotice({ relays }: { relays: MonitorRelays }) {
  const items = alteringItems(monitorState(relays));
  if (items.length === 0) return null;
  return (
    <>
      <span className="altering" role="status" title={alteringTitle(items)}>
        <span className="altering__dot" aria-hidden="true" />
        <span className="altering__text">{alteringText(items)}</span>
      </span>
      <button type="button" className="toggle altering__clear" title="Clear: stop altering the sound" onClick={() => clearAltering(relays)}>
        <span className="altering__clear-icon" aria-hidden="true">
          ✕
        </span>
        <span className="altering__clear-text">Clear</span>
      </button>
    </>
  );
}
