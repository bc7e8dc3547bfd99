// The Depth card's first view: a front-to-back strip for Main, the reference
// and the ticked snapshots, the four depth cues, and the zones where Main and
// the reference compete, each a button that cuts it on this track.
import { depthPlace, refsRange, zoneFill, zoneLead, zoneRangeText } from "../measure/depth";
import { percent, type DepthModel } from "../measure/depthModel";

export interface DepthViewProps {
  model: DepthModel;
  onCutZone: (lo: number, hi: number) => void;
}

export const stripTitle = "Bright, punchy, narrow and airy reads as close. Dull, smeared, wide and dark reads as far.";
export const depthAdvice =
  "To push a track back: roll off highs, soften the attack (compression or reverb), widen it. To bring it forward: keep the top end, keep transients, keep it narrow and dry.";

function band(scores: number[], minWidth: number): { left: string; width: string } | null {
  if (scores.length === 0) return null;
  const lo = Math.min(...scores);
  const hi = Math.max(...scores);
  const width = Math.max(minWidth, hi - lo);
  const left = Math.min(lo, 1 - width);
  return { left: `${(left * 100).toFixed(1)}%`, width: `${(width * 100).toFixed(1)}%` };
}

export function DepthView({ model: m, onCutZone }: DepthViewProps) {
  const refsBand = band(
    m.refs.map((r) => r.reading.score),
    0.02,
  );
  const top = m.zones[0]?.sharedDb ?? 0;
  return (
    <div className="depth">
      <div className="depth__strip" title={stripTitle}>
        <span className="depth__end">Back</span>
        <div className="depth__track">
          {refsBand !== null && (
            <div
              className="depth__refs"
              style={refsBand}
              title={m.refs.map((r) => `${r.name}: ${depthPlace(r.reading.score)}`).join("\n")}
            >
              {m.refs.length} refs
            </div>
          )}
          {m.main !== null && (
            <span className="depth__marker depth__marker--main" style={{ left: `${percent(m.main.score)}%` }}>
              Main · {depthPlace(m.main.score)}
            </span>
          )}
          {m.ref !== null && (
            <span className="depth__marker depth__marker--ref" style={{ left: `${percent(m.ref.score)}%` }}>
              Ref · {depthPlace(m.ref.score)}
            </span>
          )}
        </div>
        <span className="depth__end">Front</span>
      </div>

      {m.main === null ? (
        <p className="depth__empty">play something to read the depth cues</p>
      ) : (
        <div className="cues">
          {m.main.cues.map((cue, i) => {
            const refCue = m.ref?.cues[i];
            const refValues = m.refs.map((r) => r.reading.cues[i]);
            const extra =
              refCue !== undefined
                ? ` · ref ${refCue.value}`
                : refValues.length > 0
                  ? ` · refs ${refsRange([...refValues].sort((a, b) => a.score - b.score).map((c) => c.value))}`
                  : "";
            const cueBand = band(
              refValues.map((c) => c.score),
              0.01,
            );
            return (
              <div className="cue" key={cue.label} title={cue.hint}>
                <span className="cue__label">{cue.label}</span>
                <span className="cue__value">
                  {cue.value}
                  {extra}
                </span>
                <div className="cue__bar">
                  {cueBand !== null && <div className="cue__refs" style={cueBand} />}
                  <div className="cue__fill" style={{ width: `${percent(cue.score)}%` }} />
                  {refCue !== undefined && <div className="cue__mark" style={{ left: `${percent(refCue.score)}%` }} />}
                </div>
              </div>
            );
          })}
        </div>
      )}
      <p className="depth__advice">{depthAdvice}</p>

      <div className="compete">
        <div className="compete__head">
          Competing zones{" "}
          <span className="compete__note">{m.active ? "· main vs reference, most shared energy first" : "· connect a reference"}</span>
        </div>
        {m.zones.map((z, i) => (
          <button key={z.zone} type="button" className="compete__row" title={`Cut ${z.zone} on this track`} onClick={() => onCutZone(z.lo, z.hi)}>
            <span className="compete__zone">{z.zone}</span>
            <span className="compete__range">{zoneRangeText(z.lo, z.hi)}</span>
            <span className="compete__bar">
              <span
                className={`compete__fill${i === 0 && m.zones.length > 1 ? " compete__fill--top" : ""}`}
                style={{ width: `${percent(zoneFill(z.sharedDb, top))}%` }}
              />
            </span>
            <span className="compete__lead">{zoneLead(z.mainDb, z.refDb)}</span>
            <span className="compete__cut">Cut</span>
          </button>
        ))}
      </div>
    </div>
  );
}
