// A readout figure that changes with every meters frame, drawn on a small
// canvas (so a new figure repaints that alone); its text for assistive tech
// follows at a few times a second.
import { useEffect, useRef, useState } from "react";
import { cssColour, drawFigure, useKeyedCanvas } from "../canvas/meterCanvas";

// How often the hidden text of a figure may change.
const textEveryMs = 500;

// A text set on the element at most every textEveryMs (the last one always
// lands); the element's first text is rendered with it.
export function useLowRateText(text: string) {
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

export interface CanvasFigureProps {
  text: string;
  // the colour's custom property (--ink, --peri ...)
  tone: string;
  // the font's size in CSS pixels; the box's size comes from className
  px: number;
  className: string;
}

export function CanvasFigure({ text, tone, px, className }: CanvasFigureProps) {
  const key = `${text}|${tone}`;
  const { canvas } = useKeyedCanvas(key, key, (f) => {
    f.ctx.clearRect(0, 0, f.width, f.height);
    drawFigure(f, text, cssColour(tone), px, "");
  });
  const readable = useLowRateText(text);
  return (
    <span className={`figure ${className}`}>
      <canvas className="figure__canvas" ref={canvas} aria-hidden="true" />
      <span className="sr-only" ref={readable.el}>
        {readable.first}
      </span>
    </span>
  );
}
