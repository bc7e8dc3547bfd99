// The Phase card's monitor bar: the monitor mode, the two polarity flips and
// level match, then the level-match readout.
import type { ReactNode } from "react";
import { Segmented, Toggle } from "../controls";
import type { MonitorRelays } from "../state/monitorRelays";

export function MonitorBar({ relays: r, readout }: { relays: MonitorRelays; readout?: ReactNode }) {
  return (
    <div className="hbar-row">
      <div className="hbar hbar--wrap" role="toolbar" aria-label="Monitor">
        <span className="hbar__label">Monitor</span>
        <Segmented label="Monitor" options={r.monitor.choices} index={r.monitor.index} onChange={r.monitor.setIndex} />
        <Toggle label="Invert L" warn value={r.polarityL.value} onChange={r.polarityL.setValue} />
        <Toggle label="Invert R" warn value={r.polarityR.value} onChange={r.polarityR.setValue} />
        <Toggle
          label="Level match"
          value={r.levelMatch.value}
          onChange={r.levelMatch.setValue}
          title="Matches the main level to the reference, so you compare tone rather than loudness"
        />
        {readout}
      </div>
    </div>
  );
}
