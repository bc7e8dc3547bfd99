// The observable stores the views read, and the beat gate that lets the
// displays move only on one beat of each bar.
import { useMemo, useRef, useSyncExternalStore } from "react";
import {
  defaultMeters,
  emptySnapshots,
  type KeyResult,
  type MetersEvent,
  type PeerEntry,
  type SnapshotsStatus,
  type SpectrumEvent,
} from "./records";
import { keepUnchanged } from "./unchanged";

export class ValueStore<T> {
  private value: T;
  private readonly listeners = new Set<() => void>();
  constructor(initial: T) {
    this.value = initial;
  }
  get = (): T => this.value;
  set = (value: T): void => {
    this.value = value;
    if (typeof document !== "undefined" && document.hidden) return;
    for (const listener of [...this.listeners]) listener();
  };
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

export const metersStore = new ValueStore<MetersEvent>(defaultMeters());
export const spectrumStore = new ValueStore<SpectrumEvent | null>(null);

// ---------------------------------------------------------------------------
// Bars and beats

export function barBeatPhase(event: MetersEvent): { bar: number; beat: number; phase: number } {
  const t = event.transport;
  const sigNum = Math.max(1, t.sigNum);
  const L = 4 / Math.max(1, t.sigDen);
  const s = Math.max(0, t.ppq - t.barStart);
  const bar = Math.floor(t.barStart / (L * sigNum)) + 1;
  const beat = (Math.floor(s / L) % sigNum) + 1;
  const phase = s / L - Math.floor(s / L);
  return { bar, beat, phase };
}

let gateBeat: number | null = null;
let lastKey = -1;
let metersAccepted = false;

// null (or 0) runs free.
export function beatGate(beat: number | null): void {
  gateBeat = beat === null || beat === 0 ? null : beat;
  lastKey = -1;
  metersAccepted = false;
}

// A new frame keeps the previous frame's parts that did not change (see
// keepUnchanged), so that views drawn from those parts skip the frame.
export function pushMeters(next: MetersEvent): void {
  const event = keepUnchanged(metersStore.get(), next);
  const t = event.transport;
  if (gateBeat !== null && t.playing) {
    const L = 4 / Math.max(1, t.sigDen);
    const key = Math.floor((t.ppq - t.barStart) / L) + 1000 * Math.floor(t.barStart / L);
    // A gate beat the bar does not have (beat 4 in 3/4) stands for the bar's
    // last beat, or the displays would never move.
    const wanted = Math.min(gateBeat, Math.max(1, t.sigNum));
    if (key === lastKey || barBeatPhase(event).beat !== wanted) {
      const stored = metersStore.get();
      if (stored.transport.ppq !== t.ppq) metersStore.set({ ...stored, transport: { ...t } });
      return;
    }
    lastKey = key;
    metersAccepted = true;
  }
  metersStore.set(event);
}

// A spectrum frame equal to the stored one in every part changes nothing and
// is not stored: the views that follow the store draw nothing new.
export function pushSpectrum(next: SpectrumEvent): void {
  const stored = spectrumStore.get();
  const event = stored === null ? next : keepUnchanged(stored, next);
  if (gateBeat !== null && metersStore.get().transport.playing && !metersAccepted && stored !== null) {
    if (event.key === stored.key && event.chroma === stored.chroma && event.snapshot === stored.snapshot && event.peers === stored.peers)
      return;
    spectrumStore.set({
      ...stored,
      key: event.key,
      chroma: event.chroma,
      snapshot: event.snapshot,
      peers: event.peers,
    });
    return;
  }
  metersAccepted = false;
  if (event !== stored) spectrumStore.set(event);
}

// ---------------------------------------------------------------------------
// Hooks

// Re-renders only when the selected value changes under equal, and then hands
// back the same object as before while it is equal.
export function useStoreSelector<T, S>(
  store: ValueStore<T>,
  select: (value: T) => S,
  equal: (a: S, b: S) => boolean = Object.is,
): S {
  const held = useRef<{ has: boolean; value: S }>({ has: false, value: undefined as S });
  const read = () => {
    const next = select(store.get());
    if (held.current.has && equal(held.current.value, next)) return held.current.value;
    held.current = { has: true, value: next };
    return next;
  };
  return useSyncExternalStore(store.subscribe, read, read);
}

// The store itself, or while held a store that keeps the value it had when
// Hold came on and never changes: views that read it stand still until Hold
// is released.
export function useHeldStore<T>(store: ValueStore<T>, held: boolean): ValueStore<T> {
  return useMemo(() => (held ? new ValueStore(store.get()) : store), [store, held]);
}

// The spectrum frame a plot shows while Hold is on (the one there was when
// Hold came on), else undefined: the plot follows the spectrum store.
export function useHeldFrame(held: boolean): SpectrumEvent | null | undefined {
  return useMemo(() => (held ? spectrumStore.get() : undefined), [held]);
}

export function useMeters(): MetersEvent {
  return useSyncExternalStore(metersStore.subscribe, metersStore.get, metersStore.get);
}

export function useSpectrum(): SpectrumEvent | null {
  return useSyncExternalStore(spectrumStore.subscribe, spectrumStore.get, spectrumStore.get);
}

export function usePlaying(): boolean {
  return useStoreSelector(metersStore, (m) => m.transport.playing);
}

export interface ReferenceState {
  refActive: boolean;
  refSource: MetersEvent["refSource"];
  refPeer: string;
  refSnapshot: string;
}

export function useReference(): ReferenceState {
  return useStoreSelector(
    metersStore,
    (m) => ({ refActive: m.refActive, refSource: m.refSource, refPeer: m.refPeer, refSnapshot: m.refSnapshot }),
    (a, b) =>
      a.refActive === b.refActive && a.refSource === b.refSource && a.refPeer === b.refPeer && a.refSnapshot === b.refSnapshot,
  );
}

export const peersKey = (peers: PeerEntry[]): string => peers.map((p) => `${p.id}:${p.name}:${p.colour}`).join("|");

export function usePeers(): PeerEntry[] {
  return useStoreSelector(spectrumStore, (s) => s?.peers ?? [], (a, b) => peersKey(a) === peersKey(b));
}

export const snapshotsKey = (s: SnapshotsStatus): string =>
  [s.active, s.wanted, s.capturing, s.name, s.progress.toFixed(3), s.waiting, s.source].join("|") +
  s.list.map((e) => `${e.name}:${e.created}:${e.lufsI}`).join("");

export function useSnapshots(): SnapshotsStatus {
  return useStoreSelector(
    spectrumStore,
    (s) => s?.snapshot ?? emptySnapshots(),
    (a, b) => snapshotsKey(a) === snapshotsKey(b),
  );
}

export const defaultKeyResult = (): KeyResult => ({
  capturing: false,
  progress: 0,
  valid: false,
  index: 0,
  runnerUp: 0,
  correlation: 0,
  margin: 0,
  chroma: [],
});

const keyResultKey = (k: KeyResult): string =>
  [k.capturing, k.progress.toFixed(2), k.valid, k.index, k.runnerUp, k.correlation.toFixed(3), k.margin.toFixed(3)].join("|");

export function useKeyResult(): KeyResult {
  return useStoreSelector(
    spectrumStore,
    (s) => s?.key ?? defaultKeyResult(),
    (a, b) => keyResultKey(a) === keyResultKey(b),
  );
}
