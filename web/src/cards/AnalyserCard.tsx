// The analyser card: the display toggles (one display chosen in the focus
// layout), the beat gate and Hold, then the Wave, Spectrum, Space and Stage
// panes, Wave and Spectrum in a first column and Space and Stage in a second.
import { Segmented, Toggle } from "../controls";
import { usePanes } from "../state/analyserPanes";
import { useSelfIsBus } from "../state/liveLink";
import { useReferences } from "../state/references";
import { displays, useWorkspace } from "../state/workspace";
import { SpacePane } from "../views/SpacePane";
import { SpectrumPane } from "../views/SpectrumPane";
import { StagePane } from "../views/StageView";
import { WavePane } from "../views/WavePane";
import { Card } from "./Card";

export function AnalyserCard() {
  const w = useWorkspace();
  const panes = usePanes();
  const refs = useReferences();
  const isBus = useSelfIsBus();
  const { layout, shown, hold, displayFocus, setDisplayFocus } = w;
  const has = w.paneShown;
  const split = (has("space") || has("stage")) && (has("wave") || has("spectrum"));
  const paneClasses = [
    "displays displays--grid",
    split ? "displays--split" : "",
    ...displays.filter((d) => has(d.id)).map((d) => `has-${d.id}`),
  ]
    .filter(Boolean)
    .join(" ");
  const self = refs.peersInfo?.self ?? null;
  const { reference } = refs;

  return (
    <Card id="analyser">
      <div className="hbar" role="toolbar" aria-label="Analyser">
        <div className="hbar__group">
          {layout === "focus" ? (
            <Segmented
              label="Display"
              options={displays.map((d) => d.label)}
              index={displays.findIndex((d) => d.id === w.focusDisplay)}
              onChange={(i) => w.setFocusDisplay(displays[i].id)}
            />
          ) : (
            displays.map((d) => <Toggle key={d.id} label={d.label} value={shown[d.id]} onChange={() => w.toggleDisplay(d.id)} />)
          )}
        </div>
        <div className="hbar__group" title="Beat: update the displays only on this beat of each bar (click again for free running).">
          <span className="hbar__label">Beat</span>
          <Segmented label="Update on beat" options={["1", "2", "3", "4"]} index={w.beat - 1} onChange={w.chooseBeat} />
        </div>
        <div className="hbar__group" title="Hold freezes the displays">
          <Toggle label={hold ? "Held" : "Hold"} value={hold} onChange={w.setHold} warn />
        </div>
      </div>
      <div className={paneClasses}>
        {(has("wave") || has("spectrum")) && (
          <div className="displays">
            {has("wave") && <WavePane settings={w.wave} onChange={w.setWave} hold={hold} />}
            {has("spectrum") && (
              <SpectrumPane
                panes={panes}
                self={self}
                peers={refs.peers}
                overlays={refs.overlays}
                onOverlays={refs.setOverlays}
                snapshotColour={refs.colourOf}
                hold={hold}
                focused={displayFocus === "spectrum"}
                onFocus={(on) => setDisplayFocus(on ? "spectrum" : null)}
              />
            )}
          </div>
        )}
        {(has("space") || has("stage")) && (
          <div className="displays">
            {has("space") && (
              <SpacePane
                panes={panes}
                refIsPeer={reference.refSource === "peer"}
                refSnapshot={reference.refSource === "snapshot" ? reference.refSnapshot : ""}
                bus={isBus}
                snapshotColour={refs.colourOf}
                hold={hold}
                focused={displayFocus === "space"}
                onFocus={(on) => setDisplayFocus(on ? "space" : null)}
              />
            )}
            {has("stage") && (
              <StagePane
                selfName={refs.instanceName}
                selfColour={self?.colour ?? "#7c9bff"}
                hiddenPeers={panes.hiddenPeers}
                overlayNames={refs.overlays}
                snapshots={refs.snapshots.list}
                snapshotColour={refs.colourOf}
                hold={hold}
              />
            )}
          </div>
        )}
      </div>
    </Card>
  );
}
