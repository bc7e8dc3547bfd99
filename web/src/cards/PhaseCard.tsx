// The Phase card: the monitor bar with the level-match readout, the
// goniometer and meters, and the low-end panel.
import { experimentStatus, resolveExperiment, startExperiment } from "../backend/backend";
import { useLive } from "../state/liveLink";
import { useMonitor } from "../state/monitorRelays";
import { useReferences } from "../state/references";
import { LevelMatch } from "../views/LevelMatch";
import { LiveLowEndPanel } from "../views/LowEndPanel";
import { MonitorBar } from "../views/MonitorBar";
import { PhasePanel } from "../views/PhasePanel";
import { Card } from "./Card";

export function PhaseCard() {
  const monitor = useMonitor();
  const { connected } = useLive();
  const { instanceName } = useReferences();
  return (
    <Card id="phase">
      <MonitorBar relays={monitor} readout={<LevelMatch levelMatch={monitor.levelMatch.value} />} />
      <PhasePanel
        lowEnd={
          <LiveLowEndPanel
            live={{ connected, selfName: instanceName }}
            onExperiment={startExperiment}
            onResolve={resolveExperiment}
            onStatus={experimentStatus}
          />
        }
      />
    </Card>
  );
}
