// The Bands card's spectrum in the tabs layout: the analyser's spectrum view
// with the zones on and the other instances off, sharing the analyser's
// scale, peak, range, hover, zoom range, Before trace and swept band, so the
// band being swept, soloed or cut is seen where it sits.
import { metersStore, useHeldFrame, useStoreSelector } from "../backend/stores";
import { isSilent } from "../measure/readouts";
import { usePanes } from "../state/analyserPanes";
import { useReferences } from "../state/references";
import { useWorkspace } from "../state/workspace";
import { PlotKey, PlotVerdicts, usePlotKeyState } from "./PlotKey";
import { useSweptBand } from "./SpectrumPane";
import { SpectrumView } from "./SpectrumView";

export function BandsSpectrum() {
  const { spec, specRange, setSpecRange, ghost, hiddenPeers, showMain } = usePanes();
  const { colourOf } = useReferences();
  const { hold } = useWorkspace();
  const band = useSweptBand();
  const heldFrame = useHeldFrame(hold);
  const silent = useStoreSelector(metersStore, (m) => isSilent(m.rmsL, m.rmsR));
  const [key, setKey] = usePlotKeyState();
  return (
    <div className="pane pane--spectrum spec bands__spectrum">
      <PlotKey content={key} />
      <div className="spec__box">
        <SpectrumView
          frame={heldFrame}
          scale={spec.scale}
          showMax={spec.peak !== 0}
          autoRange={spec.auto}
          rangeDb={spec.rangeDb}
          showZones
          showPeers={false}
          hold={hold}
          hiddenPeers={hiddenPeers}
          snapshotColour={colourOf}
          range={specRange}
          onRange={setSpecRange}
          showMain={showMain}
          ghost={ghost}
          band={band}
          silent={silent}
          onKey={setKey}
        />
      </div>
      <PlotVerdicts content={key} />
    </div>
  );
}
