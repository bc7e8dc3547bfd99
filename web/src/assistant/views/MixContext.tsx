// The chat's side for the mix assistant: what it listens through, the Live
// link, what it changed in this chat and whether it is ready.
import { changedLine } from "../chatView";
import type { ChangeRecord } from "../types";
import "./MixContext.css";

export interface MixContextProps {
  listening: string[];
  live: string;
  standing: ChangeRecord[];
  ready: boolean;
  status: string;
}

export function MixContext({ listening, live, standing, ready, status }: MixContextProps) {
  return (
    <aside className="actx" aria-label="In your mix">
      <section className="actx__section">
        <h3 className="actx__title">Listening through</h3>
        {listening.length > 0 ? (
          <p className="actx__names">
            {listening.map((n, i) => (
              <span key={i}>
                {i > 0 && ", "}
                <b>{n}</b>
              </span>
            ))}
          </p>
        ) : (
          <p className="actx__empty">No Orvelline is publishing. Put Orvelline on the bus and the main groups, each named after its track, and play.</p>
        )}
      </section>
      <section className="actx__section">
        <h3 className="actx__title">Live</h3>
        <p>{live}</p>
      </section>
      <section className="actx__section">
        <h3 className="actx__title">Changed in this chat</h3>
        {standing.length > 0 ? (
          <ul className="actx__changes">
            {standing.map((r) => {
              const line = changedLine(r);
              return (
                <li key={r.id}>
                  <b>{line.place}</b> {line.text}
                </li>
              );
            })}
          </ul>
        ) : (
          <p className="actx__empty">Nothing yet. Ask for the issues first, or say fix it.</p>
        )}
      </section>
      <div className="actx__status">
        <span className={`actx__dot${ready ? " actx__dot--ready" : ""}`} aria-hidden="true" />
        <span>{status}</span>
      </div>
    </aside>
  );
}
