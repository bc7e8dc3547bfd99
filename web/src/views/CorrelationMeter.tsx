// A correlation readout with a bar from the centre and its verdict. The figure
// and the bar are drawn on one small canvas over the head and the track, so a
// new value repaints that alone; the figure's text for assistive tech follows
// at a few times a second.
import { noValue } from "../format/units";
import { correlationShown, correlationVerdict, signed2, silentVerdict } from "../measure/readouts";
import { cssColour, drawCorrelation, useKeyedCanvas } from "../canvas/meterCanvas";
import { useLowRateText } from "./CanvasFigure";

export interface CorrelationMeterProps {
  value: number;
  label?: string;
  inactive?: boolean;
  inactiveText?: string;
  // what it correlates plays nothing: no figure and no bar
  silent?: boolean;
}

export function CorrelationMeter({ value, label = "Correlation", inactive = false, inactiveText, silent = false }: CorrelationMeterProps) {
  const v = correlationShown(value, inactive || silent);
  const off = inactive || silent;
  const tone = off ? "--ink-faint" : v >= 0 ? "--peri" : "--orange";
  const text = inactive ? "--" : silent ? noValue : signed2(v);
  const bar = off ? 0 : Math.round(v * 400) / 400;
  const key = `${text}|${tone}|${bar}`;
  const { canvas } = useKeyedCanvas(key, key, (f) => {
    f.ctx.clearRect(0, 0, f.width, f.height);
    drawCorrelation(f, text, bar, cssColour(tone));
  });
  const readable = useLowRateText(text);
  return (
    <div className={`corr${inactive ? " corr--inactive" : ""}${silent && !inactive ? " corr--silent" : ""}`}>
      <canvas className="corr__canvas" ref={canvas} aria-hidden="true" />
      <div className="corr__head">
        <span className="corr__label">{label}</span>
        <span className="corr__value">
          <span className="sr-only" ref={readable.el}>
            {readable.first}
          </span>
        </span>
      </div>
      {/* the track and its bar from the centre to either side are drawn on the canvas */}
      <div className="corr__track" />
      <div className="corr__scale">
        <span>-1</span>
        <span className="corr__verdict">{inactive ? (inactiveText ?? "inactive") : silent ? silentVerdict : correlationVerdict(v)}</span>
        <span>+1</span>
      </div>
    </div>
  );
}
