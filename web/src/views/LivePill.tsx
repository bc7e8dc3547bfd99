// The header's Live pill: the link's state at a glance; a click opens the
// Ableton Live link dialog.
import type { LiveStatus } from "../backend/backend";
import { livePillClass, livePillText, livePillTitle } from "../live/live";

export function LivePill({ status, onClick }: { status: LiveStatus | null; onClick: () => void }) {
  return (
    <button type="button" className={livePillClass(status)} title={livePillTitle(status)} aria-haspopup="dialog" onClick={onClick}>
      <span className="live-pill__dot" aria-hidden="true" />
      {livePillText(status)}
    </button>
  );
}
