// The Depth card's "EQ" view: where the set's high-pass filters sit, the
// returns that carry a reverb or delay and how they are EQ'd (with an EQ to
// add where there is none), and a listen to this track without the chain in
// front of this instance.
import { useEffect, useSyncExternalStore } from "react";
import {
  addEqTitle,
  bypassHint,
  bypassRunningText,
  bypassTitle,
  highPassText,
  noReturnEqText,
  returnEqText,
  returnsNote,
} from "../live/eqAudit";
import { sharedEqAdvice, type EqAdvice } from "../live/eqMoves";

export interface EqAdviceViewProps {
  connected: boolean;
  selfName: string;
  // Shows a trace as the spectrum's dashed Before ghost.
  onGhost: (trace: Float32Array) => void;
  refreshMs?: number;
  // the view's state; the page's shared one when left out
  advice?: EqAdvice;
}

export function EqAdviceView({ connected, selfName, onGhost, refreshMs = 10000, advice = sharedEqAdvice() }: EqAdviceViewProps) {
  useEffect(() => {
    advice.follow(connected, refreshMs);
    return () => advice.stopPolling();
  }, [advice, connected, refreshMs]);
  const { audit, adding, message, bypass } = useSyncExternalStore(advice.store.subscribe, advice.store.get, advice.store.get);

  if (!connected) return null;
  const note = audit === null ? null : returnsNote(audit.returns);
  return (
    <div className="landscape eqadvice">
      <div className="landscape__head">EQ · from Live</div>
      {audit !== null && (
        <>
          <p className="landscape__note">{highPassText(audit)}</p>
          <div className="landscape__returns">
            {audit.returns.map((r) => (
              <div className={`landscape__row landscape__row--${r.kind}`} key={r.index}>
                <span className={`landscape__kind landscape__kind--${r.kind}`}>{r.kind}</span>
                <span className="landscape__name">{r.name}</span>
                {r.hasEq ? (
                  <span className="eqadvice__state">{returnEqText(r)}</span>
                ) : (
                  <>
                    <span className="eqadvice__state eqadvice__state--bad">{noReturnEqText}</span>
                    <button
                      type="button"
                      className="toggle toggle--small"
                      title={addEqTitle}
                      disabled={adding !== ""}
                      onClick={() => void advice.addEq(r)}
                    >
                      {adding === r.name ? "Adding…" : "Add EQ"}
                    </button>
                  </>
                )}
              </div>
            ))}
          </div>
          {note !== null && <p className={`landscape__note${note.bad ? " landscape__note--bad" : ""}`}>{note.text}</p>}
          {message !== "" && (
            <p className="eqadvice__message" role="status">
              {message}
            </p>
          )}
        </>
      )}
      <div className="eqadvice__bypass" role="group" aria-label="Bypass the chain">
        {bypass.status === "idle" && (
          <>
            <span className="eqadvice__label">Try</span>
            <button
              type="button"
              className="toggle toggle--small"
              disabled={selfName === ""}
              title={bypassTitle(selfName)}
              onClick={() => void advice.bypass(selfName, onGhost)}
            >
              Bypass my chain
            </button>
            <span className="eqadvice__hint">{bypassHint}</span>
          </>
        )}
        {bypass.status === "running" && <span className="eqadvice__note">{bypassRunningText}</span>}
        {bypass.status === "done" && (
          <>
            <span className="eqadvice__note">Raw now. {bypass.text}</span>
            <button type="button" className="toggle toggle--small" onClick={() => void advice.restore(true)}>
              Keep it off
            </button>
            <button type="button" className="toggle toggle--small toggle--primary" onClick={() => void advice.restore(false)}>
              Put back
            </button>
          </>
        )}
        {bypass.status === "restoring" && (
          <span className="eqadvice__note">{bypass.keep ? "Leaving the chain off…" : "Putting the chain back…"}</span>
        )}
        {bypass.status === "note" && <span className="eqadvice__note">{bypass.text}</span>}
      </div>
    </div>
  );
}
