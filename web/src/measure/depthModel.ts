// What the Depth view shows from one meters and spectrum frame: the depth
// readings of Main, the reference and the ticked snapshots, and the zones
// where Main and the reference compete.
import type { MetersEvent, SpectrumEvent } from "../backend/records";
import { competingZones, zoneLead, type CompetingZone, type DepthReading } from "./depth";
import { mainDepth, referenceActive, referenceDepth } from "./stage";

export interface NamedReading {
  name: string;
  reading: DepthReading;
}

export interface DepthModel {
  main: DepthReading | null;
  ref: DepthReading | null;
  active: boolean;
  zones: CompetingZone[];
  refs: readonly NamedReading[];
}

export function depthModel(frame: MetersEvent, spectrum: SpectrumEvent | null, refs: readonly NamedReading[]): DepthModel {
  const active = referenceActive(frame, spectrum);
  const model: DepthModel = {
    main: mainDepth(frame, spectrum),
    ref: referenceDepth(frame, spectrum),
    active,
    zones: active && spectrum !== null ? competingZones(spectrum.avg, spectrum.ref, spectrum.sampleRate, spectrum.block) : [],
    refs,
  };
  return model;
}

export const percent = (score: number) => Math.round(score * 100);

// What the view shows, as one text: the view re-renders only when it changes.
export function depthModelKey(m: DepthModel): string {
  const reading = (r: DepthReading | null) => (r === null ? "-" : `${percent(r.score)}:${r.cues.map((c) => `${c.value}@${percent(c.score)}`).join(",")}`);
  return [
    reading(m.main),
    reading(m.ref),
    m.active,
    m.zones.map((z) => `${z.zone}:${z.sharedDb.toFixed(0)}:${zoneLead(z.mainDb, z.refDb)}`).join(","),
    m.refs.map((r) => `${r.name}=${reading(r.reading)}`).join(","),
  ].join("|");
}
