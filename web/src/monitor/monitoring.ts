// The monitoring chain's controls: the relays the page binds with their
// fallbacks, the listen bands and trouble spots, the knobs' texts and default
// positions, and what alters the sound (the header's notice and its Clear).
import { toNorm, type Scale } from "../backend/bridge";
import { fixed, formatFrequency, signedDecibels } from "../format/units";

// The built-in test scenes, the simulate parameter's choices 0-10.
export const scenarioNames = [
  "Off",
  "Kick and bass adding",
  "Kick and bass cancelling",
  "Clash in the low-mids",
  "Out of phase stereo",
  "Too hot",
  "Far back and dull",
  "Presence bump",
  "A minor arpeggio",
  "Harsh transients",
  "Quiet, not thin",
];

export interface SliderSpec {
  id: string;
  scale: Scale;
  start: number;
  end: number;
  value: number;
}

export const sliders = {
  hp: { id: "hp.freq", scale: "log", start: 10, end: 20000, value: 10 },
  lp: { id: "lp.freq", scale: "log", start: 100, end: 20000, value: 20000 },
  bandFreq: { id: "band.freq", scale: "log", start: 20, end: 20000, value: 1000 },
  bandQ: { id: "band.q", scale: "log", start: 0.3, end: 20, value: 2 },
  bandGain: { id: "band.gain", scale: "lin", start: 0, end: 24, value: 9 },
  xoverLow: { id: "xover.low", scale: "log", start: 20, end: 2000, value: 300 },
  xoverHigh: { id: "xover.high", scale: "log", start: 500, end: 20000, value: 4160 },
  gainLow: { id: "xover.gain.low", scale: "lin", start: -24, end: 24, value: 0 },
  gainMid: { id: "xover.gain.mid", scale: "lin", start: -24, end: 24, value: 0 },
  gainHigh: { id: "xover.gain.high", scale: "lin", start: -24, end: 24, value: 0 },
  output: { id: "output.gain", scale: "lin", start: -24, end: 24, value: 0 },
} as const satisfies Record<string, SliderSpec>;

export const combos = {
  bandMode: { id: "band.mode", choices: ["Off", "Solo", "Boost", "Cut", "Notch"] },
  simulate: { id: "simulate", choices: scenarioNames },
  slope: { id: "xover.slope", choices: ["24 dB", "48 dB"] },
  monitor: { id: "monitor", choices: ["Stereo", "Mono", "Mid", "Side"] },
  troubleMode: { id: "trouble.cut", choices: ["Boost", "Cut"] },
} as const;

export const bandModes = { off: 0, solo: 1, boost: 2, cut: 3, notch: 4 } as const;

export const toggles = {
  trainer: "trainer",
  soloLow: "xover.solo.low",
  soloMid: "xover.solo.mid",
  soloHigh: "xover.solo.high",
  polarityL: "polarity.left",
  polarityR: "polarity.right",
  levelMatch: "levelmatch",
} as const;

export const listenBands = [
  { id: "listen.sub", label: "Sub <50" },
  { id: "listen.kickbass", label: "Kick & Bass 50–250" },
  { id: "listen.lowmid", label: "Low-mid 250–500" },
  { id: "listen.mid", label: "Mid 500–2k" },
  { id: "listen.presence", label: "Presence 2k–4k" },
  { id: "listen.highs", label: "Highs 4k–8k" },
  { id: "listen.air", label: "Air >8k" },
] as const;

export const troubleSpots = [
  { id: "trouble.100", label: "100 Bloom", hz: 100, title: "bloated low end, a bus idling next to you; check kick and bass first" },
  { id: "trouble.250", label: "250 Blanket", hz: 250, title: "heavy blanket over everything, aircraft cabin; guitars, synths, vocals" },
  { id: "trouble.500", label: "500 Boxy", hz: 500, title: "nasal, hollow, cheap boombox, recorded in a wardrobe; guitars, vocals, snare" },
  { id: "trouble.4k", label: "4k Harsh", hz: 4000, title: "coin on a tiled floor, frying bacon, fatiguing; cymbals, bright guitars, vocals" },
  { id: "trouble.6k", label: "6k Vocal edge", hz: 6000, title: "vocal harshness often sits above 4k, try 5-6k" },
] as const;

// ---------------------------------------------------------------------------
// Knob texts and default positions

export const hpOff = (hz: number): boolean => hz <= 10.5;
export const lpOff = (hz: number): boolean => hz >= 19990;
export const hpText = (hz: number): string => (hpOff(hz) ? "Off" : formatFrequency(hz));
export const lpText = (hz: number): string => (lpOff(hz) ? "Off" : formatFrequency(hz));
export const gainText = (db: number): string => signedDecibels(db);
export const qText = (q: number): string => fixed(q, 2);
export const bellText = (db: number, mode: number): string => `${mode === bandModes.cut ? "-" : "+"}${fixed(Math.abs(db), 1)} dB`;

// The norm of a value on a relay's range (the range the plug-in reported, or
// the fallback).
export const normOf = (spec: Pick<SliderSpec, "scale">, start: number, end: number, value: number): number =>
  toNorm(spec.scale, start, end, value);

export const defaultNorms = {
  hp: 0,
  lp: 1,
  output: 0.5,
  gain: 0.5,
  bell: 9 / 24,
} as const;

// ---------------------------------------------------------------------------
// The sweep and the cut from a competing zone

export interface SweepMove {
  freq: number;
  q: number;
  mode: number | null; // null leaves the mode
}

// Alt-click on a trouble spot: the sweep goes there; Off becomes Boost.
export const sweepTo = (hz: number, mode: number): SweepMove => ({ freq: hz, q: 2, mode: mode === bandModes.off ? bandModes.boost : null });

export function cutZone(lo: number, hi: number): SweepMove {
  const centre = Math.sqrt(lo * hi);
  const q = hi > lo ? centre / (hi - lo) : 20;
  return { freq: centre, q: Math.min(20, Math.max(0.3, q)), mode: bandModes.cut };
}

// ---------------------------------------------------------------------------
// What alters the sound

export interface MonitorState {
  listen: boolean[]; // in listenBands order
  trouble: boolean[]; // in troubleSpots order
  troubleMode: number;
  bandMode: number;
  hp: number;
  lp: number;
  xoverGains: number[]; // low, mid, high
  monitor: number;
  polarityL: boolean;
  polarityR: boolean;
  levelMatch: boolean;
  output: number;
}

export const restingState = (): MonitorState => ({
  listen: listenBands.map(() => false),
  trouble: troubleSpots.map(() => false),
  troubleMode: 0,
  bandMode: 0,
  hp: 10,
  lp: 20000,
  xoverGains: [0, 0, 0],
  monitor: 0,
  polarityL: false,
  polarityR: false,
  levelMatch: false,
  output: 0,
});

const spotText = (hz: number): string => (hz >= 1000 ? `${hz / 1000}k` : `${hz}`);
const fallbackName = (choices: readonly string[], i: number): string => (choices[i] ?? choices[0]).toLowerCase();
const outputAlters = (db: number): boolean => Math.abs(db) >= 0.05;

export function alteringItems(s: MonitorState): string[] {
  const items: string[] = [];
  const listening = listenBands.filter((_, i) => s.listen[i]).map((b) => b.label.split(" ")[0]);
  if (listening.length > 0) items.push(`listening to ${listening.join(" + ")}`);
  const spots = troubleSpots.filter((_, i) => s.trouble[i]).map((t) => spotText(t.hz));
  if (spots.length > 0) items.push(`${fallbackName(combos.troubleMode.choices, s.troubleMode)} ${spots.join(" + ")}`);
  if (s.bandMode !== bandModes.off) items.push(`band ${fallbackName(combos.bandMode.choices, s.bandMode)}`);
  if (!hpOff(s.hp)) items.push(`high-pass ${formatFrequency(s.hp)}`);
  if (!lpOff(s.lp)) items.push(`low-pass ${formatFrequency(s.lp)}`);
  if (s.xoverGains.some((g) => g !== 0)) items.push("band gains");
  if (s.monitor !== 0) items.push(fallbackName(combos.monitor.choices, s.monitor));
  if (s.polarityL || s.polarityR) items.push(s.polarityL && s.polarityR ? "invert L+R" : s.polarityL ? "invert L" : "invert R");
  if (s.levelMatch) items.push("level match");
  if (outputAlters(s.output)) items.push(`output ${s.output > 0 ? "+" : ""}${fixed(s.output, 1)} dB`);
  return items;
}

export function alteringText(items: string[]): string {
  return items.length === 1 ? `Altering: ${items[0]}` : `Altering: ${items.length} changes`;
}

export const alteringTitle = (items: string[]): string => `Orvelline is changing the sound: ${items.join(", ")}`;

export type Change =
  | { kind: "toggle"; id: string; value: boolean }
  | { kind: "combo"; id: string; index: number }
  | { kind: "slider"; id: string; value: number };

// What Clear sends: only the parameters it changes. The trainer, the scene
// and the crossover solos stay as they are.
export function clearPlan(s: MonitorState): Change[] {
  const plan: Change[] = [];
  listenBands.forEach((b, i) => s.listen[i] && plan.push({ kind: "toggle", id: b.id, value: false }));
  troubleSpots.forEach((t, i) => s.trouble[i] && plan.push({ kind: "toggle", id: t.id, value: false }));
  if (s.bandMode !== bandModes.off) plan.push({ kind: "combo", id: combos.bandMode.id, index: bandModes.off });
  if (!hpOff(s.hp)) plan.push({ kind: "slider", id: sliders.hp.id, value: 10 });
  if (!lpOff(s.lp)) plan.push({ kind: "slider", id: sliders.lp.id, value: 20000 });
  [sliders.gainLow, sliders.gainMid, sliders.gainHigh].forEach(
    (g, i) => s.xoverGains[i] !== 0 && plan.push({ kind: "slider", id: g.id, value: 0 }),
  );
  if (s.monitor !== 0) plan.push({ kind: "combo", id: combos.monitor.id, index: 0 });
  if (s.polarityL) plan.push({ kind: "toggle", id: toggles.polarityL, value: false });
  if (s.polarityR) plan.push({ kind: "toggle", id: toggles.polarityR, value: false });
  if (s.levelMatch) plan.push({ kind: "toggle", id: toggles.levelMatch, value: false });
  if (outputAlters(s.output)) plan.push({ kind: "slider", id: sliders.output.id, value: 0 });
  return plan;
}

export function scenarioStatus(scene: number, sceneNames: readonly string[], trainer: boolean): string {
  if (scene > 0) return `Playing "${sceneNames[scene] ?? scenarioNames[scene] ?? ""}" instead of the track`;
  return trainer ? "Hearing pink noise, not the track" : "";
}
