// Two level bars (L, R): the RMS fill and the peak marker on a -60..0 dB scale,
// each bar a small canvas drawn again only when its fill or marker moves.
import { drawLevelBar, useKeyedSurface } from "../canvas/meterCanvas";
import { levelPercent } from "../measure/readouts";

export interface LevelMetersProps {
  rmsL: number;
  rmsR: number;
  peakL: number;
  peakR: number;
}

const marks = ["0", "-12", "-24", "-36", "-48", "-60"];

// Levels in steps of a tenth of a per cent of the bar: finer moves do not show.
export const levelStep = (level: number): number => Math.round(levelPercent(level) * 10) / 10;

function Bar({ rms, peak }: { rms: number; peak: number }) {
  const r = levelStep(rms);
  const p = levelStep(peak);
  const { canvas } = useKeyedSurface(`${r}|${p}`, (s) => drawLevelBar(s, r, p));
  return (
    <div className="levels__bar">
      <canvas className="levels__canvas" ref={canvas} aria-hidden="true" />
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
