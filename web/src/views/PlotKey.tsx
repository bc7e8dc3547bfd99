// The legend row above a plot and its verdict lines below.
import { useCallback, useRef, useState } from "react";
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

export function PlotVerdicts({ content }: { content: PlotKeyContent }) {
  return (
    <div className="plotkey__verdicts" aria-live="polite">
      {content.lines.map((l) => (
        <div key={l.text} className={`plotkey__verdict${l.warn ? " plotkey__verdict--warn" : ""}`} title={l.text}>
          {l.text}
        </div>
      ))}
    </div>
  );
}
