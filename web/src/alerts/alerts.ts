// The ten known mix problems, each a fixed test on the current readings, and
// the tracker that recomputes the list at most every 250 ms.
import { cachedClashGrid, clashSources, ownFights } from "../measure/clash";
import { competingZones } from "../measure/depth";
import type { MetersEvent, SpectrumEvent } from "../backend/records";
import { envelopeDeviations, deviationText } from "../measure/spectrum";
import { deepestLowBand, spectrumZones, zoneLevel } from "../measure/zones";
import { referenceActive } from "../measure/stage";
import { fixed, signed } from "../format/units";
import { amplitudeDb } from "../measure/levels";

export interface Alert {
  id: string;
  severity: "warn" | "info";
  text: string;
  where: string;
}

export interface AlertRule {
  id: string;
  title: string;
  means: string;
  scenario: number;
  needs: string;
}

export const alertRules: readonly AlertRule[] = [
  { id: "mono", title: "Out of phase", means: "L and R correlate below -0.2: the sides cancel when summed to mono.", scenario: 4, needs: "" },
  {
    id: "lowend",
    title: "Low end cancelling",
    means: "Below 150 Hz this track and the reference sum 1.5 dB or more under a power add.",
    scenario: 2,
    needs: "a reference",
  },
  {
    id: "clash",
    title: "Clash",
    means: "Two sources hold real energy in the same frequency-by-position cell.",
    scenario: 3,
    needs: "a reference or other instances",
  },
  {
    id: "competition",
    title: "Competing zone",
    means: "This track and the reference share more than -30 dB of energy in one zone.",
    scenario: 3,
    needs: "a reference",
  },
  {
    id: "envelope",
    title: "Outside the references",
    means: "A zone sits more than 1 dB above or below the corridor of ticked references.",
    scenario: 7,
    needs: "two references ticked",
  },
  {
    id: "truepeak",
    title: "True peak over",
    means: "The BS.1770 true peak is above the target ceiling (0 dBTP without a target).",
    scenario: 5,
    needs: "",
  },
  { id: "clips", title: "Clipping", means: "Samples at or above full scale since the last reset.", scenario: 5, needs: "" },
  {
    id: "loud",
    title: "Louder than the target",
    means: "Short-term loudness sits more than 1 LU above the chosen target.",
    scenario: 5,
    needs: "a loudness target",
  },
  {
    id: "harsh",
    title: "Harsh: EQ or dynamics?",
    means:
      "Upper-mid energy that stands out. Spiky (crest over 10 dB) is in the attacks: a compressor or transient shaper. Steady and over the reference is tonal: a bell cut.",
    scenario: 9,
    needs: "",
  },
  {
    id: "quiet",
    title: "Quiet, not thin",
    means:
      "This track sits 8 dB or more under the reference with the same tonal balance: it sounds thin because it is quiet. The fader, not an EQ boost.",
    scenario: 10,
    needs: "a reference",
  },
];

export const harshCrestDb = 10;
export const alertIntervalMs = 250;

export interface AlertTarget {
  lufs: number;
  tp: number;
}

const level = amplitudeDb;
const presence = spectrumZones.find((z) => z.name === "Presence")!;
const bass = spectrumZones.find((z) => z.name === "Bass")!;



export function computeAlerts(
  meters: MetersEvent,
  spectrum: SpectrumEvent | null,
  hiddenPeers: ReadonlySet<string> | readonly string[],
  overlayNames: readonly string[],
  target: AlertTarget | null,
  selfIsBus: boolean,
): Alert[] {
  const out: Alert[] = [];
  const signal = meters.rmsL > 1e-5 || meters.rmsR > 1e-5;
  const active = referenceActive(meters, spectrum);
  const peerName = meters.refSource === "peer" && meters.refPeer !== "" ? meters.refPeer : "";

  if (signal && meters.corr < -0.2)
    out.push({ id: "mono", severity: "warn", text: `L and R are out of phase (${fixed(meters.corr, 2)}): the sides cancel in mono.`, where: "Phase, L to R" });

  if (meters.refActive && meters.refSource !== "snapshot" && meters.refLowSum <= -1.5) {
    const deepest = deepestLowBand(meters.refLowBandLevel, meters.refLowBandSum);
    out.push({
      id: "lowend",
      severity: "warn",
      text: `Low end cancelling with ${peerName || "the reference"}: ${fixed(meters.refLowSum, 1)} dB vs a power add${deepest === null ? "" : `, deepest around ${deepest} Hz`}.`,
      where: "Phase, low-end sum",
    });
  }

  // Overlaid snapshot traces on the frame's grid.
  const traces =
    spectrum === null ? [] : spectrum.snapshotTraces.filter((t) => overlayNames.includes(t.name) && t.avg.length === spectrum.avg.length).map((t) => t.avg);
  const refOnGrid = spectrum !== null && active && spectrum.ref !== null && spectrum.ref.length === spectrum.avg.length && !selfIsBus;

  if (spectrum !== null) {
    const options = {
      includeRef: active && meters.refSource !== "peer",
      hiddenPeers,
      refSnapshot: meters.refSource === "snapshot" ? meters.refSnapshot : "",
    };
    // Only a clash this track takes part in, while it plays: a source holds a
    // cell when a real share of its energy sits there (ownFights).
    if (!selfIsBus && signal && clashSources(spectrum, options).length >= 2) {
      const fights = ownFights(cachedClashGrid(spectrum, options));
      if (fights.length > 0)
        out.push({
          id: "clash",
          severity: "warn",
          text: `Clash at ${fights[0].label}${fights.length > 1 ? ` and ${fights[1].label}` : ""}.`,
          where: "Space, Crowd",
        });
    }
    if (active && spectrum.ref !== null && !selfIsBus) {
      const top = competingZones(spectrum.avg, spectrum.ref, spectrum.sampleRate, spectrum.block)[0];
      if (top !== undefined && top.sharedDb > -30)
        out.push({
          id: "competition",
          severity: "info",
          text: `Sharing the most energy with the reference in the ${top.zone.toLowerCase()} (${fixed(top.sharedDb, 0)} dB).`,
          where: "Depth & competition",
        });
    }
    if (traces.length >= 2 && signal) {
      const deviations = envelopeDeviations(spectrum.avg, traces, spectrum.sampleRate, spectrum.block);
      if (deviations.length > 0)
        out.push({ id: "envelope", severity: "warn", text: `Outside the references: ${deviations.map(deviationText).join(", ")}.`, where: "Spectrum, envelope" });
    }
  }

  const tp = meters.maxTruePeak > 0 ? level(meters.maxTruePeak) : -100;
  const ceiling = target !== null ? target.tp : 0;
  if (tp > ceiling)
    out.push({
      id: "truepeak",
      severity: "warn",
      text: `True peak ${signed(tp)} dBTP, over the ${fixed(ceiling, 1)} dBTP ceiling.`,
      where: "Loudness, true peak",
    });

  if (meters.clips > 0)
    out.push({
      id: "clips",
      severity: "warn",
      text: `${meters.clips} clipped sample${meters.clips === 1 ? "" : "s"} since the last reset.`,
      where: "Loudness, clips",
    });

  if (target !== null && meters.lufsS > -90 && meters.lufsS > target.lufs + 1)
    out.push({
      id: "loud",
      severity: "info",
      text: `Short-term ${fixed(meters.lufsS, 1)} LUFS, ${fixed((meters.lufsS - target.lufs), 1)} LU over the target.`,
      where: "Loudness",
    });

  if (signal && meters.harshCrest.length === 2 && meters.harshLevel.length === 2) {
    const crest = Math.max(...meters.harshCrest);
    const hl = Math.max(...meters.harshLevel);
    const rmsDb = level(Math.max(1e-9, (meters.rmsL + meters.rmsR) / 2));
    const present = hl > -70 && hl - rmsDb > -14;
    let over = 0;
    if (spectrum === null) over = 0;
    else if (refOnGrid)
      over =
        zoneLevel(spectrum.avg, presence, spectrum.sampleRate, spectrum.block) -
        zoneLevel(spectrum.ref!, presence, spectrum.sampleRate, spectrum.block);
    else if (traces.length >= 2)
      over = envelopeDeviations(spectrum.avg, traces, spectrum.sampleRate, spectrum.block).find((d) => d.zone === "Presence" && d.over)?.deltaDb ?? 0;
    const where = "Spectrum, presence";
    if (present && crest >= harshCrestDb)
      out.push({
        id: "harsh",
        severity: "info",
        text: `Upper mids arrive in spikes (crest ${fixed(crest, 0)} dB): the harshness is in the attacks. A compressor with a fast attack or a transient shaper will tame it; an EQ cut would dull everything all the time.`,
        where,
      });
    else if (present && over >= 3)
      out.push({
        id: "harsh",
        severity: "info",
        text: `Steady upper-mid energy, ${fixed(over, 1)} dB over the reference in the presence zone: tonal, so a bell cut around 3 kHz is the right tool. Check the monitoring level first.`,
        where,
      });
  }

  if (signal && spectrum !== null && refOnGrid && meters.refRms > 1e-5) {
    const main = (meters.rmsL + meters.rmsR) / 2 / Math.max(1e-6, meters.matchGain);
    const under = level(meters.refRms / Math.max(1e-9, main));
    const balance = (a: ArrayLike<number>) =>
      zoneLevel(a, bass, spectrum.sampleRate, spectrum.block) - zoneLevel(a, presence, spectrum.sampleRate, spectrum.block);
    if (under >= 8 && Math.abs(balance(spectrum.avg) - balance(spectrum.ref!)) <= 4) {
      const who = peerName || (meters.refSource === "snapshot" && meters.refSnapshot !== "" ? meters.refSnapshot : "the reference");
      out.push({
        id: "quiet",
        severity: "info",
        text: `${fixed(under, 0)} dB under ${who} with the same tonal balance: it will sound thin because it is quiet, not because of its tone. Try the fader before an EQ boost.`,
        where: "Loudness",
      });
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The list over time

export const sameAlerts = (a: readonly Alert[], b: readonly Alert[]): boolean =>
  a.length === b.length && a.every((x, i) => x.id === b[i].id && x.text === b[i].text);

export const sameIds = (a: readonly Alert[], b: readonly Alert[]): boolean => a.length === b.length && a.every((x, i) => x.id === b[i].id);

export const alertsTraceLine = (list: readonly Alert[]): string =>
  list.length === 0 ? "alerts: none" : `alerts: ${list.map((a) => `${a.id} (${a.text})`).join("; ")}`;

// Holds the list between computations: at most one computation per 250 ms; a
// list equal to the previous one keeps the previous object; the trace line is
// written only when the ids change, since the texts carry live figures.
export class AlertTracker {
  private list: Alert[] = [];
  private at = 0;
  private computed = false;
  constructor(
    private readonly trace: (line: string) => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  current(): Alert[] {
    return this.list;
  }

  offer(compute: () => Alert[]): Alert[] {
    const t = this.now();
    if (this.computed && t - this.at < alertIntervalMs) return this.list;
    this.computed = true;
    this.at = t;
    const next = compute();
    if (sameAlerts(this.list, next)) return this.list;
    if (!sameIds(this.list, next)) this.trace(alertsTraceLine(next));
    this.list = next;
    return this.list;
  }
}
