// The Space pane: range presets, Guide, Crowd and Focus over the space view
// with its legend and verdict lines.
import { PanelInfo } from "../controls/PanelInfo";
import { Segmented } from "../controls/Segmented";
import { Toggle } from "../controls/Toggle";
import { spaceRangeIndex, spaceRanges } from "../measure/space";
import { PlotKey, PlotVerdicts, usePlotKeyState } from "./PlotKey";
import { SpaceView } from "./SpaceView";
import { useHeldFrame } from "../backend/stores";
import type { AnalyserPanes } from "../state/analyserPanes";

export interface SpacePaneProps {
  panes: AnalyserPanes;
  refIsPeer: boolean;
  refSnapshot: string;
  bus: boolean;
  snapshotColour: (name: string) => string;
  hold: boolean;
  focused: boolean;
  onFocus: (on: boolean) => void;
}

export function SpacePane({ panes, refIsPeer, refSnapshot, bus, snapshotColour, hold, focused, onFocus }: SpacePaneProps) {
  const heldFrame = useHeldFrame(hold);
  const [key, setKey] = usePlotKeyState();
  return (
    <div className="pane pane--space space">
      <div className="hbar-row">
        <div className="hbar" role="toolbar" aria-label="Space">
          <PanelInfo id="space" />
          <span className="hbar__title">Space</span>
          <Segmented
            label="Space"
            options={spaceRanges.map((r) => r.label)}
            index={spaceRangeIndex(panes.spaceRange)}
            onChange={(i) => panes.setSpaceRange({ ...spaceRanges[i].range })}
          />
          <span className="hbar__spacer" />
          <Toggle label="Guide" value={panes.guide} onChange={panes.setGuide} title="Where instruments usually sit" />
          <Toggle label="Crowd" value={panes.crowd} onChange={panes.setCrowd} title="Mark the places several sources share" />
          <Toggle label="Focus" value={focused} onChange={onFocus} title="Fill the card with the space view" />
        </div>
      </div>
      <PlotKey content={key} />
      <div className="space__box">
        <SpaceView
          frame={heldFrame}
          showGuide={panes.guide}
          showRef={panes.spec.showRef}
          showCrowd={panes.crowd}
          refIsPeer={refIsPeer}
          refSnapshot={refSnapshot}
          hold={hold}
          hiddenPeers={panes.hiddenPeers}
          snapshotColour={snapshotColour}
          range={panes.spaceRange}
          onRange={panes.setSpaceRange}
          bus={bus}
          onKey={setKey}
        />
      </div>
      <PlotVerdicts content={key} />
    </div>
  );
}
