// All tool steps of one turn under a head that says what the turn is doing;
// the list starts folded.
import { useState } from "react";
import { stepsHead } from "../chatView";
import type { ToolStep } from "../types";
import { StepRow } from "./StepRow";
import "./StepList.css";

export function StepList({ steps, live }: { steps: ToolStep[]; live: boolean }) {
  const [open, setOpen] = useState(false);
  const head = stepsHead(steps, live);
  return (
    <div className={`steps${open ? " steps--open" : ""}`}>
      <button type="button" className="steps__head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={`steps__dot${head.running ? " steps__dot--running" : ""}`} aria-hidden="true" />
        <span className={`steps__text${head.running ? " shimmer" : ""}`}>{head.text}</span>
        {head.failed > 0 && <span className="steps__failed">{head.failed} failed</span>}
        <span className="steps__names">{head.names}</span>
        <span className="steps__chevron" aria-hidden="true">
          {open ? "▾" : "▸"}
        </span>
      </button>
      {open && (
        <ol className="steps__list">
          {steps.map((s) => (
            <StepRow key={s.id} step={s} live={live} />
          ))}
        </ol>
      )}
    </div>
  );
}
