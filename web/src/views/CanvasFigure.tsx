// A readout figure that changes with every meters frame, drawn on a small
// canvas (so a new figure repaints that alone); its text for assistive tech
// follows at a few times a second.
import { useEffect, useRef, useState } from "react";
import { LowRate } from "../canvas/figures";
import { cssColour, drawFigure, useKeyedCanvas } from "../canvas/meterCanvas";

// A text set on the element at most every spokenMs (the last one always
// lands); the element's first text is rendered with it.
export function useLowRateText(text: string) {
  const [first] = useState(text);
  const el = useRef<HTMLSpanElement | null>(null);
  const latest = useRef(text);
  latest.current = text;
  const [write] = useState(
    () =>
      new LowRate(() => {
        if (el.current !== null && el.current.textContent !== latest.current) el.current.textContent = latest.current;
      }, true),
  );
  useEffect(() => write.request(), [text, write]);
  useEffect(() => () => write.cancel(), [write]);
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
