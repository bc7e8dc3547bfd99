// The Phase card's views: the goniometer and level meters, the two
// correlation meters and, under them, the low-end panel when there is one (the
// level-match readout sits in the monitor bar above).
import type { ReactNode } from "react";
import { correlationShown, isSilent, refCorrelationInactiveText, refCorrelationLabel, signed2 } from "../measure/readouts";
import { metersStore, useStoreSelector } from "../backend/stores";
import { CorrelationMeter } from "./CorrelationMeter";
import { Goniometer } from "./Goniometer";
import { LevelMeters, levelStep } from "./LevelMeters";

function LiveGoniometer() {
  const scope = useStoreSelector(metersStore, (m) => m.scope);
  return <Goniometer scope={scope} />;
}

// A correlation re-renders when its readout's text changes or its bar moves
// by 0.005 or more; the meter always shows the measured value itself.
const sameCorrelation = (a: number, b: number) =>
  Object.is(a, b) || (signed2(correlationShown(a, false)) === signed2(correlationShown(b, false)) && Math.abs(a - b) < 0.005);

function LiveLevels() {
  const l = useStoreSelector(
    metersStore,
    (m) => ({ rmsL: m.rmsL, rmsR: m.rmsR, peakL: m.peakL, peakR: m.peakR }),
    // the bars move in steps: finer changes do not re-render
    (a, b) =>
      levelStep(a.rmsL) === levelStep(b.rmsL) &&
      levelStep(a.rmsR) === levelStep(b.rmsR) &&
      levelStep(a.peakL) === levelStep(b.peakL) &&
      levelStep(a.peakR) === levelStep(b.peakR),
  );
  return <LevelMeters {...l} />;
}

function LiveCorrelations() {
  const c = useStoreSelector(
    metersStore,
    (m) => ({
      corr: m.corr,
      refCorr: m.refCorr,
      refActive: m.refActive,
      refSource: m.refSource,
      refPeer: m.refPeer,
      silent: isSilent(m.rmsL, m.rmsR),
      refSilent: isSilent(m.refRms),
    }),
    (a, b) =>
      sameCorrelation(a.corr, b.corr) &&
      sameCorrelation(a.refCorr, b.refCorr) &&
      a.refActive === b.refActive &&
      a.refSource === b.refSource &&
      a.refPeer === b.refPeer &&
      a.silent === b.silent &&
      a.refSilent === b.refSilent,
  );
  return (
    <div className="phase__corr">
      <CorrelationMeter label="L ↔ R" value={c.corr} silent={c.silent} />
      <CorrelationMeter
        label={refCorrelationLabel(c.refSource, c.refPeer)}
        value={c.refCorr}
        inactive={!c.refActive}
        inactiveText={refCorrelationInactiveText(c.refSource)}
        silent={c.silent || c.refSilent}
      />
    </div>
  );
}

export function PhasePanel({ lowEnd }: { lowEnd?: ReactNode }) {
  return (
    <div className="split">
      <div className="scope">
        <div className="scope__row">
          <LiveGoniometer />
          <LiveLevels />
        </div>
      </div>
      <div className="phase__side">
        <LiveCorrelations />
        {lowEnd}
      </div>
    </div>
  );
}
