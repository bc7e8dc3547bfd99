// The statistics tiles and, for a target with a level, the target strip.
import { statsModel, type LoudnessTarget } from "../loudness";
import type { MetersEvent } from "../records";

export interface StatsViewProps {
  frame: MetersEvent;
  kScale: number;
  target: LoudnessTarget;
}

export function StatsView({ frame, kScale, target }: StatsViewProps) {
  const { strip, tiles } = statsModel(frame, kScale, target);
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
