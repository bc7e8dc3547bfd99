// For the GUI and browser checks only (the turn probe mounts it): the change
// cards of some records in a panel over the page, as the chat would show them
// under a reply, with the chat's card states kept here and reported to the
// check on every change.
import { useState } from "react";
import { cardHandle, noCardStates, type CardStates } from "../changeCards";
import type { ChangeRecord } from "../types";
import { ChangeSlot } from "./ChangeCard";

export function ProbeCards({ records, onStates }: { records: ChangeRecord[]; onStates(states: CardStates): void }) {
  const [states, setStates] = useState<CardStates>(noCardStates);
  const update = (next: (s: CardStates) => CardStates) =>
    setStates((s) => {
      const changed = next(s);
      onStates(changed);
      return changed;
    });
  return (
    <div className="probe-cards" style={{ position: "fixed", right: 12, bottom: 12, width: 420, zIndex: 50, display: "flex", flexDirection: "column", gap: 8 }}>
      {records.map((r) => (
        <ChangeSlot key={r.id} handle={cardHandle(states, r, update)} />
      ))}
    </div>
  );
}
