// The card of one change record under the reply whose tool made it: the
// place, what changed (old → new), whether it went in, and Undo. Once undone,
// the card gives way to one line saying the place is back as it was.
//
// ChangeCard {record, note, onChange, undo}: note is the chat's note for the
//   record (an Undo's error); onChange(value, note) reports the record's new
//   state to the chat: null and the Undo's text when it went back, the record
//   and the error when Undo refused. undo defaults to the page's undoChange.
// ChangeGone {place, note}: the undone line.
// ChangeSlot {handle, undo}: the card while the record stands, else the line.
import { useState } from "react";
import { errorText } from "../../backend/backend";
import { undoChange } from "../changes";
import type { CardHandle } from "../changeCards";
import { changeStatus, changeSummary, shownChanges } from "../changeCards";
import type { ChangeRecord } from "../types";

export interface ChangeCardProps {
  record: ChangeRecord;
  note?: string;
  onChange(value: ChangeRecord | null, note?: string): void;
  undo?: (record: ChangeRecord) => Promise<string>;
}

export function ChangeCard({ record, note, onChange, undo = undoChange }: ChangeCardProps) {
  const [busy, setBusy] = useState(false);
  const status = changeStatus(record);
  const footNote = note !== undefined && note !== "" ? note : (record.error ?? "");
  const press = async () => {
    setBusy(true);
    try {
      onChange(null, await undo(record));
    } catch (e) {
      onChange(record, errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className={record.ok ? "acard" : "acard acard--failed"} data-record={record.id}>
      <div className="acard__head">
        <b className="acard__place">{record.place}</b>
        <span className="acard__sum">{changeSummary(record)}</span>
        <span className={`acard__status acard__status--${status === "Didn't go in" ? "failed" : status.toLowerCase()}`}>{status}</span>
      </div>
      {shownChanges(record).length > 0 && (
        <ul className="acard__moves">
          {shownChanges(record).map((c, i) => (
            <li key={i} className="acard__move">
              <span className="acard__label">{c.label}</span>
              {c.from !== "" && (
                <>
                  {" "}
                  <span className="acard__from">{c.from}</span>
                  {" → "}
                </>
              )}
              {c.from === "" && " "}
              <b className="acard__to">{c.to}</b>
            </li>
          ))}
        </ul>
      )}
      {(footNote !== "" || record.ok) && (
        <div className="acard__foot">
          <span className="acard__note">{footNote}</span>
          {record.ok && (
            <button
              type="button"
              className="toggle toggle--small acard__undo"
              title={record.loaded !== undefined ? `Remove the ${record.loaded.name} this added` : "Put these values back as they were"}
              disabled={busy}
              onClick={() => void press()}
            >
              Undo
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function ChangeGone({ place, note }: { place: string; note?: string }) {
  return <div className="acard__gone">{`${note !== undefined && note !== "" ? note : "Undone."} ${place} is back as it was.`}</div>;
}

export function ChangeSlot({ handle, undo }: { handle: CardHandle; undo?: (record: ChangeRecord) => Promise<string> }) {
  if (handle.now === null) return <ChangeGone place={handle.w0.place} note={handle.note} />;
  return <ChangeCard record={handle.now} note={handle.note} onChange={handle.change} undo={undo} />;
}
