// The legend row above a plot and its verdict lines below.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { elementSize, watchSize } from "../controls/elementSize";
import { emptyPlotKey, type PlotKeyContent } from "../canvas/plot";

// Content state that changes only when its serialised form does, so the
// panel around a plot re-renders only then.
export function usePlotKeyState(): [PlotKeyContent, (next: PlotKeyContent) => void] {
  const [content, setContent] = useState<PlotKeyContent>(emptyPlotKey);
  const last = useRef(JSON.stringify(content));
  const update = useCallback((next: PlotKeyContent) => {
    const text = JSON.stringify(next);
    if (text === last.current) return;
    last.current = text;
    setContent(next);
  }, []);
  return [content, update];
}

export function PlotKey({ content }: { content: PlotKeyContent }) {
  return (
    <div className="plotkey">
      {content.legend.map((e) => (
        <span key={e.label} className="plotkey__item">
          <i className="plotkey__bar" style={{ background: e.colour }} />
          {e.label}
        </span>
      ))}
      {content.info !== "" && <span className="plotkey__info">{content.info}</span>}
    </div>
  );
}

// The verdict lines lie over a box of their height, out of the flow: their
// texts change with the frames, and a change in the flow would lay out and
// repaint the pane around them; the box follows their height when the number
// of lines changes.
export function PlotVerdicts({ content }: { content: PlotKeyContent }) {
  const outer = useRef<HTMLDivElement | null>(null);
  const inner = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const box = outer.current;
    const lines = inner.current;
    if (box === null || lines === null) return;
    const follow = () => {
      box.style.height = `${elementSize(lines).height}px`;
    };
    follow();
    return watchSize(lines, follow);
  }, []);
  return (
    <div ref={outer} className="plotkey__verdicts">
      <div ref={inner} className="plotkey__lines" aria-live="polite">
        {content.lines.map((l, i) => (
          // keyed by place: a new verdict changes the line's text in place
          // rather than making a new element
          <div key={i} className={`plotkey__verdict${l.warn ? " plotkey__verdict--warn" : ""}`} title={l.text}>
            {l.text}
          </div>
        ))}
      </div>
    </div>
  );
}
