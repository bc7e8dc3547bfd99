// Bars and Live's song positions for every assistant tool. Live counts song
// time in quarter notes whatever the time signature, so a bar of n/d holds
// n × 4 / d of them: 4 in 4/4, 3 in 3/4 and in 6/8, 3.5 in 7/8. The
// instances' bar captures count bars the same way.
import { isObject } from "./types";

const signaturePart = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 4);

// Quarter notes per bar from get_session_info's answer (a missing or 0
// numerator or denominator counts as 4).
export function quarterNotesPerBar(session: unknown): number {
  const s = isObject(session) ? session : {};
  return (signaturePart(s.signature_numerator) * 4) / signaturePart(s.signature_denominator);
}

// The song position, in Live's beats, where a bar starts (bar 1 starts at 0).
export const barToBeats = (bar: number, session: unknown): number => (bar - 1) * quarterNotesPerBar(session);

// The bar a song position falls in, as a fractional bar number.
export const beatsToBar = (beats: number, session: unknown): number => beats / quarterNotesPerBar(session) + 1;

// A bar number as the tools print it: whole bars plainly, else to two places.
export const barText = (bar: number): string => String(Math.round(bar * 100) / 100);

// A stretch of the song in beats as bars: "bars 5-9" for the four bars from
// bar 5 (the end is where the stretch stops, as the loop brace shows it).
export const barsText = (start: number, length: number, session: unknown): string =>
  `bars ${barText(beatsToBar(start, session))}-${barText(beatsToBar(start + length, session))}`;
