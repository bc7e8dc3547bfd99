// "Thinking" while a turn runs: it shows from 500 ms after the turn started
// or the chat last grew, with the turn's clock after the first second. Its
// timer redraws this line only, never the chat around it.
import { useEffect, useState } from "react";
import { elapsedText } from "../chatView";
import "./Thinking.css";

export const thinkingDelayMs = 500;

// What the line shows at a time: nothing yet, or the clock's text.
const shownAt = (now: number, startedAt: number, since: number): string | null =>
  now < since + thinkingDelayMs ? null : elapsedText(now - startedAt);

export function Thinking({ startedAt, since }: { startedAt: number; since: number }) {
  const [shown, setShown] = useState(() => shownAt(Date.now(), startedAt, since));
  useEffect(() => {
    let timer = 0;
    const wake = () => {
      const now = Date.now();
      setShown(shownAt(now, startedAt, since));
      // The next change: when the line appears, else the clock's next second.
      const appear = since + thinkingDelayMs;
      const nextSecond = startedAt + (Math.floor((now - startedAt) / 1000) + 1) * 1000;
      timer = window.setTimeout(wake, Math.max(1, (now < appear ? appear : nextSecond) - now));
    };
    wake();
    return () => window.clearTimeout(timer);
  }, [startedAt, since]);
  if (shown === null) return null;
  return (
    <div className="chat__thinking" role="status">
      <span className="chat__thinking-text">Thinking</span>
      <span className="chat__dots" aria-hidden="true">
        <i />
        <i />
        <i />
      </span>
      {shown !== "" && <span className="chat__clock">{shown}</span>}
    </div>
  );
}
