// Musical keys: names, Camelot codes, relatives, the keys that mix with one,
// scales, and how sure a key result is. Index 0-11 are the major keys on
// C..B, 12-23 the minor keys on C..B.
import type { KeyResult } from "../backend/records";

export const sharpNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"] as const;
export const flatNames = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"] as const;

const majorCodes = ["8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B"];
const minorCodes = ["5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A"];

export const majorSteps = [0, 2, 4, 5, 7, 9, 11] as const;
export const minorSteps = [0, 2, 3, 5, 7, 8, 10] as const;

const flatMajor = new Set([1, 3, 5, 8, 10]);
const flatMinor = new Set([1, 3, 8, 10]);
// Minor keys whose signature has flats though their tonic is a natural note.
const flatSignatureMinor = new Set([0, 2, 5, 7]);

// A whole number from 0 to 23.
export const isKeyIndex = (i: unknown): i is number => typeof i === "number" && Number.isInteger(i) && i >= 0 && i < 24;

export const isMinor = (index: number): boolean => index >= 12;
export const tonic = (index: number): number => index % 12;

function tonicName(index: number): string {
  const t = tonic(index);
  const flat = isMinor(index) ? flatMinor.has(t) : flatMajor.has(t);
  return flat ? flatNames[t] : sharpNames[t];
}

export function keyName(index: number): string {
  if (!isKeyIndex(index)) return "";
  return `${tonicName(index)} ${isMinor(index) ? "minor" : "major"}`;
}

// "Am" for A minor, "C" for C major.
export function shortKeyName(index: number): string {
  return keyName(index).replace(" major", "").replace(" minor", "m");
}

export function camelotCode(index: number): string {
  if (!isKeyIndex(index)) return "";
  return isMinor(index) ? minorCodes[tonic(index)] : majorCodes[tonic(index)];
}

export function keyFromCamelot(code: string): number {
  const t = majorCodes.indexOf(code);
  if (t >= 0) return t;
  const m = minorCodes.indexOf(code);
  return m >= 0 ? 12 + m : -1;
}

export function relativeKey(index: number): number {
  const t = tonic(index);
  return isMinor(index) ? (t + 3) % 12 : 12 + ((t + 9) % 12);
}

// The neighbours one below and one above on the wheel (same letter), then the
// relative key.
export function mixesWith(index: number): number[] {
  const code = camelotCode(index);
  const n = Number.parseInt(code, 10);
  const letter = code.slice(-1);
  const below = ((n + 10) % 12) + 1;
  const above = (n % 12) + 1;
  return [keyFromCamelot(`${below}${letter}`), keyFromCamelot(`${above}${letter}`), relativeKey(index)];
}

// Flats when the key signature has flats: every key named with a flat, F
// major, and D, G, C and F minor.
export function usesFlats(index: number): boolean {
  const t = tonic(index);
  if (tonicName(index).endsWith("b")) return true;
  return isMinor(index) ? flatSignatureMinor.has(t) : t === 5;
}

export function scalePitches(index: number): number[] {
  const t = tonic(index);
  return (isMinor(index) ? minorSteps : majorSteps).map((s) => (t + s) % 12);
}

export function scaleNotes(index: number): string[] {
  const names = usesFlats(index) ? flatNames : sharpNames;
  return scalePitches(index).map((p) => names[p]);
}

export function scaleLine(index: number): string {
  return `${keyName(index)}: ${scaleNotes(index).join(" · ")}`;
}

export type Confidence = "confident" | "likely" | "uncertain";

export function confidence(margin: number): Confidence {
  return margin > 0.12 ? "confident" : margin > 0.05 ? "likely" : "uncertain";
}

// A result counts only when the capture is over and both keys are real keys,
// so a bad frame cannot break the card.
export function resultValid(k: KeyResult): boolean {
  return k.valid && !k.capturing && isKeyIndex(k.index) && isKeyIndex(k.runnerUp);
}

// The bars show the result's chroma when it has all twelve classes, else the
// live chroma; scaled by their maximum.
export function shownChroma(k: KeyResult, live: readonly number[]): { values: number[]; max: number } {
  const raw = resultValid(k) && k.chroma.length === 12 ? k.chroma : live;
  const values = Array.from({ length: 12 }, (_, i) => {
    const v = Number(raw[i]);
    return Number.isFinite(v) && v > 0 ? v : 0;
  });
  return { values, max: Math.max(1e-6, ...values) };
}

export function confidenceText(k: KeyResult): string {
  const c = confidence(k.margin);
  return c === "confident" ? "Clear" : c === "likely" ? "Likely" : `Close call: could be ${keyName(k.runnerUp)}`;
}

export function wheelLabel(index: number | null): string {
  if (index === null || !isKeyIndex(index)) return "Camelot wheel";
  return `Camelot wheel: ${camelotCode(index)}, mixes with ${mixesWith(index).map(camelotCode).join(", ")}`;
}
