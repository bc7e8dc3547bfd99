// A correlation readout with a bar from the centre and its verdict.
import { correlationShown, correlationVerdict, signed2 } from "../measure/readouts";

export interface CorrelationMeterProps {
  value: number;
  label?: string;
  inactive?: boolean;
  inactiveText?: string;
}

export function CorrelationMeter({ value, label = "Correlation", inactive = false, inactiveText }: CorrelationMeterProps) {
  const v = correlationShown(value, inactive);
  const colour = inactive ? "var(--ink-faint)" : v >= 0 ? "var(--peri)" : "var(--orange)";
  return (
    <div className={`corr${inactive ? " corr--inactive" : ""}`}>
      <div className="corr__head">
        <span className="corr__label">{label}</span>
        <span className="corr__value" style={{ color: colour }}>
          {inactive ? "--" : signed2(v)}
        </span>
      </div>
      <div className="corr__track">
        {!inactive && (
          // A bar from the centre to either side, moved by a transform.
          <div className="corr__fill" style={{ transform: `scaleX(${v})`, background: colour }} />
        )}
        <div className="corr__centre" />
      </div>
      <div className="corr__scale">
        <span>-1</span>
        <span className="corr__verdict">{inactive ? (inactiveText ?? "inactive") : correlationVerdict(v)}</span>
        <span>+1</span>
      </div>
    </div>
  );
}
