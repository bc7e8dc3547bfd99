// How far the level match moves Main to meet the reference.
import { matchText } from "../measure/readouts";
import { metersStore, useStoreSelector } from "../backend/stores";

export function LevelMatch({ levelMatch }: { levelMatch: boolean }) {
  const text = useStoreSelector(metersStore, (m) => matchText(levelMatch, m.refActive, m.refSource, m.matchGain));
  if (text === null) return null;
  return (
    <span className="match readout readout--dim" role="status">
      {text}
    </span>
  );
}
