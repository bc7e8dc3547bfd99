// The Loudness card's contents: the target, the RMS scale and Reset stats,
// the loudness history and the statistics tiles.
import type { ReactNode } from "react";
import { Dropdown, Segmented } from "../controls";
import { resetStats } from "../backend/feeds";
import { findTarget, kScales, targetOptions } from "../measure/loudness";
import { LoudnessHistory } from "./LoudnessHistory";
import { LiveStatsView } from "./StatsView";

export interface LoudnessCardProps {
  targetId: string;
  onTarget: (id: string) => void;
  kScale: number;
  onKScale: (offset: number) => void;
  // The snapshot match and envelope panels, under the history.
  snapshotPanels?: ReactNode;
}

export function LoudnessCard({ targetId, onTarget, kScale, onKScale, snapshotPanels }: LoudnessCardProps) {
  const target = findTarget(targetId);
  const scaleIndex = kScales.findIndex((k) => k.offset === kScale);
  return (
    <>
      <div className="panelbar">
        <div className="panelbar__start">
          <Dropdown value={target.id} options={targetOptions} onChange={onTarget} ariaLabel="Loudness target" prefix="Target" />
        </div>
        <div className="hbar" role="toolbar" aria-label="Loudness">
          <span className="hbar__label">Scale</span>
          <Segmented
            label="Loudness scale"
            options={kScales.map((k) => k.label)}
            index={scaleIndex}
            onChange={(i) => onKScale(kScales[i]?.offset ?? 0)}
          />
        </div>
        <div className="panelbar__end">
          <button
            type="button"
            className="toggle"
            title="Start the integrated loudness, range, maxima and clip count again"
            onClick={() => void resetStats()}
          >
            Reset stats
          </button>
        </div>
      </div>
      <div className="split">
        <div className="split__main">
          <LoudnessHistory target={target} />
          {snapshotPanels}
        </div>
        <div className="split__side">
          <LiveStatsView kScale={kScale} target={target} />
        </div>
      </div>
    </>
  );
}
