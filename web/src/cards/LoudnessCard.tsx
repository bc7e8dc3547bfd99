// The Loudness card: the target, the RMS scale and Reset stats, the loudness
// history with the snapshot panels under it, and the statistics tiles.
import { Dropdown, Segmented } from "../controls";
import { resetStats } from "../backend/feeds";
import { kScales, targetOptions } from "../measure/loudness";
import { useCardSettings } from "../state/cardSettings";
import { useReferences } from "../state/references";
import { LoudnessHistory } from "../views/LoudnessHistory";
import { LiveSnapshotEnvelope } from "../views/SnapshotEnvelope";
import { LiveSnapshotMatch } from "../views/SnapshotMatch";
import { LiveStatsView } from "../views/StatsView";
import { Card } from "./Card";

export function LoudnessCard() {
  const { target, setTargetId, kScale, setKScale } = useCardSettings();
  const { snapshots, overlays, renameSnapshot, deleteSnapshot } = useReferences();
  const scaleIndex = kScales.findIndex((k) => k.offset === kScale);
  return (
    <Card id="loudness">
      <div className="panelbar">
        <div className="panelbar__start">
          <Dropdown value={target.id} options={targetOptions} onChange={setTargetId} ariaLabel="Loudness target" prefix="Target" />
        </div>
        <div className="hbar" role="toolbar" aria-label="Loudness">
          <span className="hbar__label">Scale</span>
          <Segmented
            label="Loudness scale"
            options={kScales.map((k) => k.label)}
            index={scaleIndex}
            onChange={(i) => setKScale(kScales[i]?.offset ?? 0)}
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
          <LiveSnapshotMatch snapshots={snapshots} onRename={renameSnapshot} onDelete={deleteSnapshot} />
          <LiveSnapshotEnvelope snapshots={snapshots} names={overlays} />
        </div>
        <div className="split__side">
          <LiveStatsView kScale={kScale} target={target} />
        </div>
      </div>
    </Card>
  );
}
