// A correlation readout with a bar from the centre and its verdict.
import { noValue } from "../format/units";
import { correlationShown, correlationVerdict, signed2, silentVerdict } from "../measure/readouts";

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
  const colour = inactive || silent ? "var(--ink-faint)" : v >= 0 ? "var(--peri)" : "var(--orange)";
  return (
    <div className={`corr${inactive ? " corr--inactive" : ""}${silent && !inactive ? " corr--silent" : ""}`}>
      <div className="corr__head">
        <span className="corr__label">{label}</span>
        <span className="corr__value" style={{ color: colour }}>
          {inactive ? "--" : silent ? noValue : signed2(v)}
        </span>
      </div>
      <div className="corr__track">
        {!inactive && !silent && (
          // A bar from the centre to either side, moved by a transform.
          <div className="corr__fill" style={{ transform: `scaleX(${v})`, background: colour }} />
        )}
        <div className="corr__centre" />
      </div>
      <div className="corr__scale">
        <span>-1</span>
        <span className="corr__verdict">{inactive ? (inactiveText ?? "inactive") : silent ? silentVerdict : correlationVerdict(v)}</span>
        <span>+1</span>
      </div>
    </div>
  );
}
