// Two level bars (L, R): the RMS fill and the peak marker on a -60..0 dB scale,
// drawn on one canvas where only the rows that moved are drawn again.
import { drawLevelBars, levelRowsChanged, useKeyedCanvas, type LevelBars } from "../canvas/meterCanvas";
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

function drawBars(s: Parameters<typeof drawLevelBars>[0], bars: LevelBars, last: LevelBars | null): void {
  const rows = last === null ? [0, s.height] : levelRowsChanged(s.height, last, bars);
  if (rows !== null) drawLevelBars(s, bars, rows[0], rows[1]);
}

export function LevelMeters({ rmsL, rmsR, peakL, peakR }: LevelMetersProps) {
  const bars: LevelBars = { rms: [levelStep(rmsL), levelStep(rmsR)], peak: [levelStep(peakL), levelStep(peakR)] };
  const { canvas } = useKeyedCanvas(`${bars.rms.join(" ")}|${bars.peak.join(" ")}`, bars, drawBars);
  return (
    <div className="levels" role="img" aria-label="Levels">
      <div className="levels__scale" aria-hidden="true">
        {marks.map((m) => (
          <span key={m}>{m}</span>
        ))}
      </div>
      <div className="levels__bars">
        <canvas className="levels__canvas" ref={canvas} aria-hidden="true" />
      </div>
      <span className="levels__name">L</span>
      <span className="levels__name">R</span>
    </div>
  );
}
