// The Depth card: the "Depth view" choice (kept across sessions) between the
// depth view, the returns landscape and the EQ view.
import { useCallback, useState } from "react";
import { Segmented } from "../controls";
import type { SnapshotSummary } from "../backend/records";
import { overlaidSnapshots } from "../measure/stage";
import { measuredOrNull } from "../measure/tilt";
import { storageKeys, storedDepthTab, writeStored } from "../shell/shell";
import { usePanes } from "../state/analyserPanes";
import { useFrameModel } from "../state/frameModel";
import { useLive } from "../state/liveLink";
import { cutZoneWith, useMonitor } from "../state/monitorRelays";
import { useReferences } from "../state/references";
import { depthModel, depthModelKey, type NamedReading } from "../measure/depthModel";
import { DepthView } from "../views/DepthView";
import { EqAdviceView } from "../views/EqView";
import { LandscapeView } from "../views/LandscapeView";
import { Card } from "./Card";

export const depthViews = ["Depth", "Returns", "EQ"] as const;

// The strip, cues and zones are elements, not a canvas: four updates a second.
export const depthUpdateMs = 250;

interface DepthPaneProps {
  onCutZone: (lo: number, hi: number) => void;
  overlayNames: readonly string[];
  snapshots: readonly SnapshotSummary[];
}

function DepthPane({ onCutZone, overlayNames, snapshots }: DepthPaneProps) {
  const model = useFrameModel(
    (frame, sent) => {
      const spectrum = measuredOrNull(sent);
      const refs: NamedReading[] =
        spectrum === null ? [] : overlaidSnapshots(spectrum, overlayNames, snapshots).map((s) => ({ name: s.name, reading: s.reading }));
      return depthModel(frame, spectrum, refs);
    },
    depthModelKey,
    [overlayNames.join("\u0001"), snapshots],
    false,
    depthUpdateMs,
  );
  return <DepthView model={model} onCutZone={onCutZone} />;
}

export function DepthCard() {
  const monitor = useMonitor();
  const { connected } = useLive();
  const { overlays, snapshots, instanceName } = useReferences();
  const { setGhost } = usePanes();
  const [view, setViewState] = useState(storedDepthTab);
  const setView = useCallback((i: number) => {
    setViewState(i);
    writeStored(storageKeys.depthTab, String(i));
  }, []);
  return (
    <Card id="depth">
      <div className="hbar" role="toolbar" aria-label="Depth">
        <Segmented label="Depth view" options={depthViews} index={view} onChange={setView} />
      </div>
      {view === 0 && <DepthPane onCutZone={cutZoneWith(monitor)} overlayNames={overlays} snapshots={snapshots.list} />}
      {view === 1 && <LandscapeView connected={connected} />}
      {view === 2 && <EqAdviceView connected={connected} selfName={instanceName} onGhost={setGhost} />}
    </Card>
  );
}
