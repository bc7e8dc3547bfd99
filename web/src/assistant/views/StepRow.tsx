// One tool step: its state, how long it took, and a fold with what was asked
// and what came back. Every part of it is shown as text.
import { useState } from "react";
import { shownStatus, stepFolds, stepStateText, toolLabel } from "../chatView";
import { formatDuration } from "../meta";
import type { ToolStep } from "../types";
import "./StepRow.css";

export function StepRow({ step, live }: { step: ToolStep; live: boolean }) {
  const status = shownStatus(step, live);
  // A running step starts unfolded, so its question shows while Live works.
  const [open, setOpen] = useState(step.status === "running" && live);
  const folds = stepFolds(step);
  const asked = step.detail !== "" && step.detail !== "{}";
  return (
    <li className={`step step--${status}`}>
      <div className="step__row">
        <span className={`step__dot step__dot--${status}`} aria-hidden="true" />
        <span className="step__name">{toolLabel(step.text)}</span>
        <span className="step__state">{stepStateText[status]}</span>
        {step.ms !== undefined && status !== "running" && <span className="step__ms">{formatDuration(step.ms)}</span>}
        {folds && (
          <button type="button" className="step__fold" aria-expanded={open} aria-label={open ? "Hide the details" : "Show the details"} onClick={() => setOpen(!open)}>
            {open ? "▾" : "▸"}
          </button>
        )}
      </div>
      {folds && open && (
        <div className="step__body">
          {asked && (
            <>
              <div className="step__label">Asked</div>
              <pre className="step__text">{step.detail}</pre>
            </>
          )}
          {status === "running" ? (
            <div className="step__label step__label--wait">Waiting for Live…</div>
          ) : (
            (step.result ?? "") !== "" && (
              <>
                <div className={`step__label${status === "failed" ? " step__label--warn" : ""}`}>{status === "failed" ? "Why" : "Answered"}</div>
                <pre className={`step__text${status === "failed" ? " step__text--warn" : ""}`}>{step.result}</pre>
              </>
            )
          )}
        </div>
      )}
    </li>
  );
}
