// The Depth card: the "Depth view" choice (kept across sessions) between the
// depth view, the returns landscape and the EQ view.
import { useCallback, useState, type ReactNode } from "react";
import { Segmented } from "../controls";
import type { SnapshotSummary } from "../backend/records";
import { storageKeys, storedDepthTab, writeStored } from "../shell/shell";
import { overlaidSnapshots } from "../measure/stage";
import { DepthView, depthModel, depthModelKey, type NamedReading } from "./DepthView";
import { useFrameModel } from "../state/frameModel";
import { LandscapeView } from "./LandscapeView";

export const depthViews = ["Depth", "Returns", "EQ"] as const;

// The strip, cues and zones are elements, not a canvas: four updates a second.
export const depthUpdateMs = 250;

export interface DepthCardProps {
  onCutZone: (lo: number, hi: number) => void;
  overlayNames: readonly string[];
  snapshots: readonly SnapshotSummary[];
  liveConnected: boolean;
  // The EQ view, when there is one.
  eq?: ReactNode;
}

function DepthPane({ onCutZone, overlayNames, snapshots }: Pick<DepthCardProps, "onCutZone" | "overlayNames" | "snapshots">) {
  const inputs = useFrameModel(
    (frame, spectrum) => {
      const refs: NamedReading[] =
        spectrum === null ? [] : overlaidSnapshots(spectrum, overlayNames, snapshots).map((s) => ({ name: s.name, reading: s.reading }));
      return { frame, spectrum, refs };
    },
    (v) => depthModelKey(depthModel(v.frame, v.spectrum, v.refs)),
    [overlayNames.join("\u0001"), snapshots],
    false,
    depthUpdateMs,
  );
  return <DepthView frame={inputs.frame} spectrum={inputs.spectrum} refs={inputs.refs} onCutZone={onCutZone} />;
}

export function DepthCard({ onCutZone, overlayNames, snapshots, liveConnected, eq }: DepthCardProps) {
  const [view, setViewState] = useState(storedDepthTab);
  const setView = useCallback((i: number) => {
    setViewState(i);
    writeStored(storageKeys.depthTab, String(i));
  }, []);
  return (
    <>
      <div className="hbar" role="toolbar" aria-label="Depth">
        <Segmented label="Depth view" options={depthViews} index={view} onChange={setView} />
      </div>
      {view === 0 && <DepthPane onCutZone={onCutZone} overlayNames={overlayNames} snapshots={snapshots} />}
      {view === 1 && <LandscapeView connected={liveConnected} />}
      {view === 2 && eq}
    </>
  );
}
