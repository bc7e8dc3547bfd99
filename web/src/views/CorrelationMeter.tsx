// A correlation readout with a bar from the centre and its verdict. The figure
// and the bar are drawn on one small canvas over the head and the track, so a
// new value repaints that alone; the figure's text for assistive tech follows
// at a few times a second.
import { useEffect, useRef, useState } from "react";
import { noValue } from "../format/units";
import { correlationShown, correlationVerdict, signed2, silentVerdict } from "../measure/readouts";
import { cssColour, drawCorrelation, useKeyedCanvas } from "../canvas/meterCanvas";

export interface CorrelationMeterProps {
  value: number;
  label?: string;
  inactive?: boolean;
  inactiveText?: string;
  // what it correlates plays nothing: no figure and no bar
  silent?: boolean;
}

// How often the hidden text of a figure may change.
const textEveryMs = 500;

// A text set on the element at most every textEveryMs (the last one always
// lands); the element's first text is rendered with it.
function useLowRateText(text: string) {
  const [first] = useState(text);
  const el = useRef<HTMLSpanElement | null>(null);
  const state = useRef({ last: 0, timer: 0, text });
  state.current.text = text;
  useEffect(() => {
    const s = state.current;
    const write = () => {
      s.timer = 0;
      s.last = performance.now();
      if (el.current !== null && el.current.textContent !== s.text) el.current.textContent = s.text;
    };
    if (s.timer !== 0) return;
    const wait = s.last + textEveryMs - performance.now();
    if (wait <= 0) write();
    else s.timer = window.setTimeout(write, wait);
  }, [text]);
  useEffect(
    () => () => {
      window.clearTimeout(state.current.timer);
    },
    [],
  );
  return { el, first };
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
