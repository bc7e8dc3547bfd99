// The header's host transport: tempo, bar and beat, and a dot that pulses on
// each beat. The text (and the position it was made from) re-renders only
// when it changes; the dot follows every frame without a render, on a layer
// of its own.
import { useEffect, useRef } from "react";
import { pillState } from "../measure/readouts";
import { metersStore, useStoreSelector } from "../backend/stores";

export function TransportPill() {
  const pill = useStoreSelector(
    metersStore,
    (m) => {
      const s = pillState(m);
      return { text: s.text, idle: s.idle, title: s.title, ppq: m.transport.ppq };
    },
    (a, b) => a.text === b.text && a.idle === b.idle && a.title === b.title,
  );
  const dot = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let lastOpacity = "";
    const follow = () => {
      const opacity = pillState(metersStore.get()).dotOpacity.toFixed(2);
      if (opacity !== lastOpacity && dot.current !== null) dot.current.style.opacity = lastOpacity = opacity;
    };
    follow();
    return metersStore.subscribe(follow);
  }, []);
  return (
    <span
      className={`pill pill--transport transport${pill.idle ? " transport--idle" : ""}`}
      title={pill.title}
      data-ppq={pill.ppq.toFixed(3)}
    >
      <span className="transport__dot" ref={dot} aria-hidden="true" />
      <span className="transport__text">{pill.text}</span>
    </span>
  );
}
