// Two level bars (L, R): the RMS fill and the peak marker on a -60..0 dB scale.
// Both move by transforms, so a new level needs no layout.
import { levelPercent } from "../measure/readouts";

export interface LevelMetersProps {
  rmsL: number;
  rmsR: number;
  peakL: number;
  peakR: number;
}

const marks = ["0", "-12", "-24", "-36", "-48", "-60"];

function Bar({ rms, peak }: { rms: number; peak: number }) {
  const p = levelPercent(peak);
  return (
    <div className="levels__bar">
      <div className="levels__rms" style={{ transform: `scaleY(${levelPercent(rms) / 100})` }} />
      <div className="levels__peak" style={{ transform: `translateY(${100 - p}%)`, visibility: p > 0 ? undefined : "hidden" }} />
    </div>
  );
}

export function LevelMeters({ rmsL, rmsR, peakL, peakR }: LevelMetersProps) {
  return (
    <div className="levels" role="img" aria-label="Levels">
      <div className="levels__scale" aria-hidden="true">
        {marks.map((m) => (
          <span key={m}>{m}</span>
        ))}
      </div>
      <Bar rms={rmsL} peak={peakL} />
      <Bar rms={rmsR} peak={peakR} />
      <span className="levels__name">L</span>
      <span className="levels__name">R</span>
    </div>
  );
}
