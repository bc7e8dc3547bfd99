// What a change record shows under its reply until the change cards with
// Undo take its place: the place, its moves and whether they went in.
import type { ChangeRecord } from "../types";
import { isObject } from "../types";
import "./ChangePlaceholder.css";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function ChangePlaceholder({ record }: { record: ChangeRecord }) {
  const r = record as unknown as Record<string, unknown>;
  const moves = (Array.isArray(r.changes) ? r.changes.filter(isObject) : []).filter((e) => text(e.from) !== text(e.to));
  const loaded = isObject(r.loaded) ? text(r.loaded.name) : "";
  const ok = r.ok === true;
  return (
    <div className={`acard${ok ? "" : " acard--failed"}`}>
      <div className="acard__head">
        <b>{text(r.place)}</b>
        <span>{loaded !== "" ? `A new ${loaded}, in front of Orvelline` : `${moves.length} ${moves.length === 1 ? "change" : "changes"}`}</span>
        <span className="acard__status">{!ok ? "Didn't go in" : loaded !== "" ? "Added" : "Changed"}</span>
      </div>
      {moves.map((e, i) => (
        <div className="acard__move" key={i}>
          {text(e.label)} {text(e.from) !== "" && `${text(e.from)} → `}
          <b>{text(e.to)}</b>
        </div>
      ))}
      {text(r.error) !== "" && <div className="acard__note">{text(r.error)}</div>}
    </div>
  );
}
