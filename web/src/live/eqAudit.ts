// How the Live set is equalised: where the high-pass filters sit, which
// returns carry a reverb or delay and how they are EQ'd, the texts the EQ view
// shows for them, the preset an added return EQ gets, and how far the
// spectrum moved when the chain in front of this instance was switched off.
import type { DeviceParameter, EqAudit, EqAuditTrack } from "../backend/backend";
import { formatList } from "./landscape";
import { spectrumZones, zoneLevel } from "../measure/zones";
import { hertzText, signedDecibels } from "../format/units";

export interface HighPass {
  track: string;
  hz: number;
  lowSource: boolean;
}

export interface ReturnEq {
  index: number;
  name: string;
  kind: "reverb" | "delay";
  effectIndex: number;
  hasEq: boolean;
  lowCutHz: number | null;
  highCutHz: number | null;
}

export interface EqAuditResult {
  highPasses: HighPass[];
  tracks: number;
  returns: ReturnEq[];
}

const lowCutType = /low ?cut|high ?pass/i;
const highCutType = /high ?cut|low ?pass/i;
export const isLowCut = (type: string): boolean => lowCutType.test(type);
export const isHighCut = (type: string): boolean => highCutType.test(type);

// Kick, bass, sub and 808 anywhere in the name; "bd" only where a word ends
// ("BD Loop", not "Abduct").
export const isLowSource = (name: string): boolean => /kick|bass|sub|808|bd\b/i.test(name);

// The bands that count: those switched on, on EQs that are switched on.
const liveBands = (t: EqAuditTrack) => t.eqs.filter((e) => e.active).flatMap((e) => e.bands.filter((b) => b.on));

export function auditEq(audit: EqAudit): EqAuditResult {
  const highPasses: HighPass[] = [];
  for (const t of audit.tracks) {
    const cuts = liveBands(t).filter((b) => isLowCut(b.type));
    if (cuts.length > 0) highPasses.push({ track: t.name, hz: Math.max(...cuts.map((b) => b.hz)), lowSource: isLowSource(t.name) });
  }
  const returns: ReturnEq[] = [];
  for (const r of audit.returns) {
    const effect = r.devices.find((d) => d.kind === "reverb" || d.kind === "delay");
    if (effect === undefined || effect.kind === "") continue;
    const bands = liveBands(r);
    const lows = bands.filter((b) => isLowCut(b.type)).map((b) => b.hz);
    const highs = bands.filter((b) => isHighCut(b.type)).map((b) => b.hz);
    returns.push({
      index: r.index,
      name: r.name,
      kind: effect.kind,
      effectIndex: effect.index,
      hasEq: r.eqs.some((e) => e.active),
      lowCutHz: lows.length > 0 ? Math.max(...lows) : null,
      highCutHz: highs.length > 0 ? Math.min(...highs) : null,
    });
  }
  return { highPasses, tracks: audit.tracks.length, returns };
}

// ---------------------------------------------------------------------------
// Texts

export function highPassText(a: EqAuditResult): string {
  const n = a.highPasses.length;
  if (n === 0) return "No high-pass filters on the tracks. Good: cut the low end where you can hear it, not where it looks messy.";
  let text = `High-pass on ${n} of ${a.tracks} tracks: ${formatList(a.highPasses.map((h) => `${h.track} ${Math.round(h.hz)} Hz`))}.`;
  const low = a.highPasses.filter((h) => h.lowSource).map((h) => h.track);
  if (low.length > 0) text += ` On ${formatList(low)} a low shelf does the same job without the phase shift above the cut.`;
  if (n >= Math.max(3, 0.6 * a.tracks))
    text += " That is most of the set: if you cannot hear a problem there is not one, and a bell cut on the real culprit keeps the weight.";
  return text;
}

export const cutFrequencyText = hertzText;

// What an EQ'd return's row says after "EQ'd".
export function returnEqText(r: ReturnEq): string {
  const low = r.lowCutHz === null ? ", no low cut" : `, low cut ${Math.round(r.lowCutHz)} Hz`;
  const high = r.highCutHz === null ? ", no high cut" : `, high cut ${cutFrequencyText(r.highCutHz)}`;
  return `EQ'd${low}${high}`;
}

export const noReturnEqText = "no EQ on the return";

// The note under the returns: a bad one when a return has no EQ, else the
// EQ'd returns without a high cut; null when there is nothing to say.
export function returnsNote(returns: readonly ReturnEq[]): { text: string; bad: boolean } | null {
  if (returns.some((r) => !r.hasEq))
    return {
      text: "Reverb picks up everything: the mud, the boxiness, the sibilance, then spreads it across the mix. An EQ on the return fixes the space itself.",
      bad: true,
    };
  const open = returns.filter((r) => r.highCutHz === null).map((r) => r.name);
  if (open.length === 0) return null;
  return { text: `${open.join(", ")}: no high cut. Rolling the top off a return pushes it further back, the cheapest depth there is.`, bad: false };
}

// ---------------------------------------------------------------------------
// The return preset and the EQ Eight's filter types

export const returnEqPreset = { lowCutHz: 200, bellHz: 350, bellDb: -3, highCutHz: 6000 } as const;

export const addEqTitle = "Load an EQ Eight after the effect: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz";

// A 12 dB cut is asked for; a cut of another slope only when the device names
// none of that slope (Live lists "Low Cut 48" before "Low Cut 12").
const filterPatterns = {
  lowCut12: [/low ?cut ?12|12.*db.*low/i, /low ?cut/i],
  bell: [/bell/i],
  highCut12: [/high ?cut ?12|12.*db.*high/i, /high ?cut/i],
} as const;
export const filterFallbacks = { lowCut12: 1, bell: 3, highCut12: 6 } as const;
export type FilterChoice = keyof typeof filterPatterns;

// The position of the wanted filter type among the parameter's items, or the
// fallback position when no item matches.
export function filterItem(items: readonly string[], wanted: FilterChoice): number {
  for (const pattern of filterPatterns[wanted]) {
    const i = items.findIndex((item) => pattern.test(item));
    if (i >= 0) return i;
  }
  return filterFallbacks[wanted];
}

export interface ParameterSetting {
  name: string;
  value: number;
  targetDisplay?: number;
}

// The settings an added return EQ gets, in the order they are sent.
export function returnEqSettings(parameters: readonly DeviceParameter[]): ParameterSetting[] {
  const items = (name: string) => parameters.find((p) => p.name === name)?.items ?? [];
  const p = returnEqPreset;
  return [
    { name: "1 Filter On A", value: 1 },
    { name: "1 Filter Type A", value: filterItem(items("1 Filter Type A"), "lowCut12") },
    { name: "1 Frequency A", value: p.lowCutHz, targetDisplay: p.lowCutHz },
    { name: "2 Filter On A", value: 1 },
    { name: "2 Filter Type A", value: filterItem(items("2 Filter Type A"), "bell") },
    { name: "2 Frequency A", value: p.bellHz, targetDisplay: p.bellHz },
    { name: "2 Gain A", value: p.bellDb },
    { name: "8 Filter On A", value: 1 },
    { name: "8 Filter Type A", value: filterItem(items("8 Filter Type A"), "highCut12") },
    { name: "8 Frequency A", value: p.highCutHz, targetDisplay: p.highCutHz },
  ];
}

export const returnEqDoneText = (r: Pick<ReturnEq, "kind" | "name">): string =>
  `Added an EQ Eight after the ${r.kind} on ${r.name}: low cut 200 Hz, -3 dB at 350 Hz, high cut 6 kHz. Switch it off in Live if you prefer the return as it was.`;

// ---------------------------------------------------------------------------
// Zone changes between two average traces on one grid

export interface ZoneChange {
  zone: string;
  delta: number;
}

export const zoneChangeThreshold = 1.5;

// Each zone's mean power in dB; a zone without bins reads -100, which is
// also what a missing level counts as.
export const zoneLevels = (avg: ArrayLike<number>, sampleRate: number, block: number): number[] =>
  spectrumZones.map((z) => zoneLevel(avg, z, sampleRate, block));

export function zoneChanges(
  before: ArrayLike<number>,
  after: ArrayLike<number>,
  sampleRate: number,
  block: number,
  threshold = zoneChangeThreshold,
): ZoneChange[] {
  const a = zoneLevels(before, sampleRate, block);
  const b = zoneLevels(after, sampleRate, block);
  return spectrumZones
    .map((z, i) => ({ zone: z.name, delta: b[i] - a[i], before: a[i] }))
    .filter((c) => Math.abs(c.delta) >= threshold && c.before > -90)
    .sort((x, y) => Math.abs(y.delta) - Math.abs(x.delta))
    .map(({ zone, delta }) => ({ zone, delta }));
}

export function zoneChangesText(changes: readonly ZoneChange[]): string {
  if (changes.length === 0) return "the spectrum barely moved: the chain is not doing much tonally.";
  return `${changes.map((c) => `${c.zone.toLowerCase()} ${signedDecibels(c.delta)}`).join(", ")} raw against processed.`;
}

// ---------------------------------------------------------------------------
// The bypass group's texts

export const bypassTitle = (name: string): string =>
  name === ""
    ? "Name this instance after its Live track first."
    : `Switch off everything before Orvelline on ${name}, listen raw for a few seconds, and compare the spectrum with what it was. Keep it off or put it back.`;
export const bypassHint = "Not every track needs EQ. Hear it raw before you decide.";
export const bypassRunningText = "Chain off, listening raw…";
export const keptOffText = (track: string): string =>
  `Chain left off on ${track}. The dashed Before trace stays on the spectrum until you clear it.`;
export const putBackText = "Chain put back.";
