// What the chat keeps of its change cards, and the texts a card shows. The
// card states are plain JSON and are saved with the chat: per record id, the
// record as it now stands (null once undone) and a note (what the last Undo
// said).
//
// CardStates {cards, cardNotes}; cardHandle(states, record, update, onWrote)
//   → the handle a card is drawn from: w0 (the record as its tool step wrote
//   it), now (its state in the chat, else w0), note, and change(value, note),
//   which stores the new state (and the note, when given) through update and
//   counts as a change for the chat (onWrote).
import type { ChangeRecord } from "./types";

export interface CardStates {
  cards: Record<string, ChangeRecord | null>;
  cardNotes: Record<string, string>;
}

export const noCardStates = (): CardStates => ({ cards: {}, cardNotes: {} });

export interface CardHandle {
  w0: ChangeRecord;
  now: ChangeRecord | null;
  note?: string;
  change(value: ChangeRecord | null, note?: string): void;
}

export function cardHandle(
  states: CardStates,
  record: ChangeRecord,
  update: (next: (states: CardStates) => CardStates) => void,
  onWrote: () => void = () => {},
): CardHandle {
  const id = record.id;
  return {
    w0: record,
    now: id in states.cards ? states.cards[id] : record,
    note: states.cardNotes[id],
    change(value, note) {
      update((s) => ({
        cards: { ...s.cards, [id]: value },
        cardNotes: note === undefined ? s.cardNotes : { ...s.cardNotes, [id]: note },
      }));
      onWrote();
    },
  };
}

// The entries a card lists: those whose value moved.
export const shownChanges = (record: ChangeRecord) => record.changes.filter((c) => c.from !== c.to);

export function changeSummary(record: ChangeRecord): string {
  if (record.loaded !== undefined) return `A new ${record.loaded.name}, in front of Orvelline`;
  const n = shownChanges(record).length;
  return `${n} change${n === 1 ? "" : "s"}`;
}

export function changeStatus(record: ChangeRecord): "Added" | "Changed" | "Didn't go in" {
  if (!record.ok) return "Didn't go in";
  return record.loaded !== undefined ? "Added" : "Changed";
}
