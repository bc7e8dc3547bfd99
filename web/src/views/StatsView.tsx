// The statistics tiles and, for a target with a level, the target strip.
import { statsModel, type LoudnessTarget, type StatsModel } from "../measure/loudness";
import type { MetersEvent } from "../backend/records";
import { metersStore, useStoreSelector } from "../backend/stores";

export interface StatsViewProps {
  frame: MetersEvent;
  kScale: number;
  target: LoudnessTarget;
}

export function StatsView({ frame, kScale, target }: StatsViewProps) {
  return <StatsTiles model={statsModel(frame, kScale, target)} />;
}

const modelKey = (m: StatsModel) =>
  (m.strip === null ? "" : `${m.strip.className}|${m.strip.spec}|${m.strip.status}|`) +
  m.tiles.map((t) => `${t.value}|${t.unit}|${t.hot}`).join("|");

// The tiles of the newest meters frame, re-rendered only when a shown text
// changes.
export function LiveStatsView({ kScale, target }: Omit<StatsViewProps, "frame">) {
  const model = useStoreSelector(metersStore, (m) => statsModel(m, kScale, target), (a, b) => modelKey(a) === modelKey(b));
  return <StatsTiles model={model} />;
}

function StatsTiles({ model }: { model: StatsModel }) {
  const { strip, tiles } = model;
  return (
    <div className="stats-view">
      {strip !== null && (
        <div className={strip.className} role="status">
          <b className="target__label">{strip.label}</b>
          <span className="target__spec">{strip.spec}</span>
          <span className="target__status">{strip.status}</span>
        </div>
      )}
      <div className="stats">
        {tiles.map((t) => (
          <div key={t.label} className={`stat${t.hot ? " stat--hot" : ""}`} data-stat={t.label}>
            <span className="stat__label">{t.label}</span>
            <b className="stat__value">{t.value}</b>
            <span className="stat__unit">{t.unit}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
