// The monitoring chain's relays, bound once for the page and shared by the
// Bands card, the Phase card's monitor bar, the header's notice and the
// alerts (the scenes).
import { createContext, useContext, useEffect, useRef, type ReactNode } from "react";
import { traceLine } from "../backend/backend";
import { useComboRelay, useSliderRelay, useToggleRelay, type SliderRelay } from "../backend/bridge";
import {
  clearPlan,
  cutZone,
  combos,
  listenBands,
  sliders,
  toggles,
  troubleSpots,
  type Change,
  type MonitorState,
  type SliderSpec,
} from "../monitor/monitoring";

export type ToggleRelay = ReturnType<typeof useToggleRelay>;
export type ComboRelay = ReturnType<typeof useComboRelay>;

const useSlider = (spec: SliderSpec): SliderRelay =>
  useSliderRelay(spec.id, spec.scale, { start: spec.start, end: spec.end, value: spec.value });
const useCombo = (spec: { id: string; choices: readonly string[] }): ComboRelay => useComboRelay(spec.id, [...spec.choices], 0);

export interface MonitorRelays {
  hp: SliderRelay;
  lp: SliderRelay;
  bandMode: ComboRelay;
  bandFreq: SliderRelay;
  bandQ: SliderRelay;
  bandGain: SliderRelay;
  trainer: ToggleRelay;
  simulate: ComboRelay;
  xoverLow: SliderRelay;
  xoverHigh: SliderRelay;
  slope: ComboRelay;
  gains: SliderRelay[]; // low, mid, high
  solos: ToggleRelay[]; // low, mid, high
  polarityL: ToggleRelay;
  polarityR: ToggleRelay;
  monitor: ComboRelay;
  levelMatch: ToggleRelay;
  output: SliderRelay;
  listen: ToggleRelay[]; // in listenBands order
  trouble: ToggleRelay[]; // in troubleSpots order
  troubleMode: ComboRelay;
}

export function useMonitorRelays(): MonitorRelays {
  // A fixed set of hooks, always called in the same order.
  const listen = listenBands.map((b) => useToggleRelay(b.id));
  const trouble = troubleSpots.map((t) => useToggleRelay(t.id));
  return {
    hp: useSlider(sliders.hp),
    lp: useSlider(sliders.lp),
    bandMode: useCombo(combos.bandMode),
    bandFreq: useSlider(sliders.bandFreq),
    bandQ: useSlider(sliders.bandQ),
    bandGain: useSlider(sliders.bandGain),
    trainer: useToggleRelay(toggles.trainer),
    simulate: useCombo(combos.simulate),
    xoverLow: useSlider(sliders.xoverLow),
    xoverHigh: useSlider(sliders.xoverHigh),
    slope: useCombo(combos.slope),
    gains: [useSlider(sliders.gainLow), useSlider(sliders.gainMid), useSlider(sliders.gainHigh)],
    solos: [useToggleRelay(toggles.soloLow), useToggleRelay(toggles.soloMid), useToggleRelay(toggles.soloHigh)],
    polarityL: useToggleRelay(toggles.polarityL),
    polarityR: useToggleRelay(toggles.polarityR),
    monitor: useCombo(combos.monitor),
    levelMatch: useToggleRelay(toggles.levelMatch),
    output: useSlider(sliders.output),
    listen,
    trouble,
    troubleMode: useCombo(combos.troubleMode),
  };
}

export function monitorState(r: MonitorRelays): MonitorState {
  return {
    listen: r.listen.map((t) => t.value),
    trouble: r.trouble.map((t) => t.value),
    troubleMode: r.troubleMode.index,
    bandMode: r.bandMode.index,
    hp: r.hp.value,
    lp: r.lp.value,
    xoverGains: r.gains.map((g) => g.value),
    monitor: r.monitor.index,
    polarityL: r.polarityL.value,
    polarityR: r.polarityR.value,
    levelMatch: r.levelMatch.value,
    output: r.output.value,
  };
}

// Sends a list of changes through the relays (each slider change one gesture).
export function applyChanges(r: MonitorRelays, changes: Change[]): void {
  const slidersById = new Map<string, SliderRelay>([
    [sliders.hp.id, r.hp],
    [sliders.lp.id, r.lp],
    [sliders.bandFreq.id, r.bandFreq],
    [sliders.bandQ.id, r.bandQ],
    [sliders.gainLow.id, r.gains[0]],
    [sliders.gainMid.id, r.gains[1]],
    [sliders.gainHigh.id, r.gains[2]],
    [sliders.output.id, r.output],
  ]);
  const togglesById = new Map<string, ToggleRelay>([
    ...listenBands.map((b, i) => [b.id, r.listen[i]] as const),
    ...troubleSpots.map((t, i) => [t.id, r.trouble[i]] as const),
    [toggles.polarityL, r.polarityL],
    [toggles.polarityR, r.polarityR],
    [toggles.levelMatch, r.levelMatch],
  ]);
  const combosById = new Map<string, ComboRelay>([
    [combos.bandMode.id, r.bandMode],
    [combos.monitor.id, r.monitor],
  ]);
  for (const c of changes) {
    if (c.kind === "slider") slidersById.get(c.id)?.setValue(c.value);
    else if (c.kind === "toggle") togglesById.get(c.id)?.setValue(c.value);
    else combosById.get(c.id)?.setIndex(c.index);
  }
}

// Clear: sends only what it changes.
export const clearAltering = (r: MonitorRelays): void => applyChanges(r, clearPlan(monitorState(r)));

// Cut from a competing zone: the free band cuts at the zone's centre with a Q
// that spans it.
export function cutZoneWith(r: MonitorRelays): (lo: number, hi: number) => void {
  return (lo, hi) => {
    const move = cutZone(lo, hi);
    r.bandFreq.setValue(move.freq);
    r.bandQ.setValue(move.q);
    if (move.mode !== null) r.bandMode.setIndex(move.mode);
  };
}

const MonitorContext = createContext<MonitorRelays | null>(null);

export function MonitorProvider({ children }: { children: ReactNode }) {
  const relays = useMonitorRelays();
  // Each change of the simulate choice goes into the trace.
  const scenario = scenarioName(relays);
  const lastScenario = useRef(scenario);
  useEffect(() => {
    if (lastScenario.current === scenario) return;
    lastScenario.current = scenario;
    traceLine(`scenario ${scenario}`);
  }, [scenario]);
  return <MonitorContext.Provider value={relays}>{children}</MonitorContext.Provider>;
}

export function useMonitor(): MonitorRelays {
  const r = useContext(MonitorContext);
  if (r === null) throw new Error("useMonitor outside the monitor provider");
  return r;
}

// The name of the scene the simulate choice plays ("" when unknown).
export const scenarioName = (r: MonitorRelays): string => r.simulate.choices[r.simulate.index] ?? "";
