// The header's host transport: tempo, bar and beat, and a dot that pulses on
// each beat. The text re-renders only when it changes; the dot follows every
// frame without a render.
import { useEffect, useRef } from "react";
import { pillState } from "../readouts";
import { metersStore, useStoreSelector } from "../stores";

export function TransportPill() {
  const pill = useStoreSelector(
    metersStore,
    (m) => {
      const s = pillState(m);
      return { text: s.text, idle: s.idle, title: s.title };
    },
    (a, b) => a.text === b.text && a.idle === b.idle && a.title === b.title,
  );
  const root = useRef<HTMLSpanElement>(null);
  const dot = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let lastOpacity = "";
    let lastPpq = "";
    const follow = () => {
      const m = metersStore.get();
      const opacity = pillState(m).dotOpacity.toFixed(2);
      if (opacity !== lastOpacity && dot.current !== null) dot.current.style.opacity = lastOpacity = opacity;
      const ppq = m.transport.ppq.toFixed(3);
      if (ppq !== lastPpq && root.current !== null) root.current.dataset.ppq = lastPpq = ppq;
    };
    follow();
    return metersStore.subscribe(follow);
  }, []);
  return (
    <span
      ref={root}
      className={`pill pill--transport transport${pill.idle ? " transport--idle" : ""}`}
      title={pill.title}
    >
      <span className="transport__dot" ref={dot} aria-hidden="true" />
      <span className="transport__text">{pill.text}</span>
    </span>
  );
}
