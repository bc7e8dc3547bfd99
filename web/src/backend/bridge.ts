// The page's way to the plug-in: JUCE's integration object, the initialisation
// values, the native functions and the parameter relays. Without the plug-in
// (the browser preview) hasBackend() is false and the JUCE module is never
// loaded.
import { useCallback, useEffect, useRef, useState } from "react";
import type * as Juce from "juce-framework-frontend";

export interface JuceBackend {
  addEventListener(eventId: string, fn: (payload: unknown) => void): unknown;
  removeEventListener?(token: unknown): void;
  emitEvent?(eventId: string, payload: unknown): void;
}

interface JuceIntegration {
  backend?: JuceBackend;
  initialisationData?: Record<string, unknown>;
}

declare global {
  interface Window {
    __JUCE__?: JuceIntegration;
  }
}

export type JuceModule = typeof Juce;

export function hasBackend(): boolean {
  return typeof window !== "undefined" && window.__JUCE__ != null && window.__JUCE__.backend != null;
}

export function backend(): JuceBackend | null {
  return hasBackend() ? (window.__JUCE__!.backend as JuceBackend) : null;
}

// The framework hands every initialisation value over as a one-element array.
export function initialisationValue(name: string): unknown {
  const value = typeof window === "undefined" ? undefined : window.__JUCE__?.initialisationData?.[name];
  return Array.isArray(value) && value.length > 0 ? value[0] : undefined;
}

// JUCE's frontend module touches the integration object as soon as it is
// evaluated, so it is imported only when the plug-in is there; the import
// starts once, when the script loads, and every caller shares it.
function startJuceLibrary(): Promise<JuceModule | null> | null {
  if (!hasBackend()) return null;
  return import("juce-framework-frontend").then(
    (m) => m as JuceModule,
    () => null,
  );
}

export const juceLibrary: Promise<JuceModule | null> | null = startJuceLibrary();

export async function juceModule(): Promise<JuceModule | null> {
  return juceLibrary === null ? null : await juceLibrary;
}

// Calls a native function; null without the plug-in. The native's promise is
// passed on as it is (failures reach the caller).
export async function callNative(name: string, ...args: unknown[]): Promise<unknown> {
  const juce = await juceModule();
  if (juce === null) return null;
  return juce.getNativeFunction(name)(...args);
}

// ---------------------------------------------------------------------------
// Ranges and texts

export type Scale = "lin" | "log";

export function clamp01(x: number): number {
  return x < 0 ? 0 : x > 1 ? 1 : Number.isNaN(x) ? 0 : x;
}

export function toNorm(scale: Scale, lo: number, hi: number, v: number): number {
  if (scale === "log") return Math.log(Math.min(hi, Math.max(lo, v)) / lo) / Math.log(hi / lo);
  return clamp01((v - lo) / (hi - lo));
}

export function fromNorm(scale: Scale, lo: number, hi: number, n: number): number {
  if (scale === "log") return lo * Math.pow(hi / lo, clamp01(n));
  return lo + (hi - lo) * clamp01(n);
}

// ---------------------------------------------------------------------------
// Relay hooks

// JUCE keeps one state object per relay for the page's life and asks the
// plug-in for its value only when that object is created. A hook mounted
// later (a tab opened after start-up, or opened again) must read what the
// state already heard, so each state gets one listener of its own, the first
// on its lists, that notes whether the plug-in has sent a value and
// properties. The state's own value and range are placeholders until then.
interface Heard {
  value: boolean;
  properties: boolean;
}
const heardBy = new WeakMap<object, Heard>();

export function watchRelay(state: { valueChangedEvent: Juce.ListenerList; propertiesChangedEvent: Juce.ListenerList }): Heard {
  let heard = heardBy.get(state);
  if (heard === undefined) {
    const h: Heard = { value: false, properties: false };
    heard = h;
    heardBy.set(state, h);
    state.valueChangedEvent.addListener(() => {
      h.value = true;
    });
    state.propertiesChangedEvent.addListener(() => {
      h.properties = true;
    });
  }
  return heard;
}

export interface SliderFallback {
  start: number;
  end: number;
  value: number;
}

export interface SliderRelay {
  value: number;
  norm: number;
  start: number;
  end: number;
  setNorm: (n: number) => void;
  setValue: (v: number) => void;
  dragStart: () => void;
  dragEnd: () => void;
}

interface Range {
  start: number;
  end: number;
  skew: number;
}

// Until the relay's real properties arrive, JUCE's slider state holds a
// placeholder range (0 to 1), which on a logarithmic scale gives no number:
// the fallback range stays until the plug-in has sent a usable one.
export function usableRange(scale: Scale, start: unknown, end: unknown): boolean {
  return (
    typeof start === "number" &&
    typeof end === "number" &&
    Number.isFinite(start) &&
    Number.isFinite(end) &&
    start < end &&
    (scale !== "log" || start > 0)
  );
}

export function useSliderRelay(id: string, scale: Scale, fallback: SliderFallback): SliderRelay {
  const [value, setShown] = useState(fallback.value);
  const [range, setRange] = useState<Range>({ start: fallback.start, end: fallback.end, skew: 1 });
  const state = useRef<Juce.SliderState | null>(null);
  const rangeRef = useRef(range);
  rangeRef.current = range;

  useEffect(() => {
    let live = true;
    let slider: Juce.SliderState | null = null;
    let heard: Heard = { value: false, properties: false };
    const ids: number[] = [];
    const onValue = () => {
      if (!live || slider === null || !heard.value) return;
      const v = slider.getScaledValue();
      if (Number.isFinite(v)) setShown(v);
    };
    const onProperties = () => {
      if (!live || slider === null || !heard.properties) return;
      const { start, end, skew } = slider.properties ?? ({} as Juce.SliderProperties);
      if (!usableRange(scale, start, end)) return;
      const next = { start, end, skew: Number.isFinite(skew) && skew > 0 ? skew : 1 };
      rangeRef.current = next;
      setRange(next);
    };
    void juceModule().then((juce) => {
      if (!live || juce === null) return;
      slider = juce.getSliderState(id);
      heard = watchRelay(slider);
      state.current = slider;
      ids.push(slider.valueChangedEvent.addListener(onValue), slider.propertiesChangedEvent.addListener(onProperties));
      // What the plug-in sent before this hook mounted.
      onProperties();
      onValue();
    });
    return () => {
      live = false;
      if (slider !== null) {
        slider.valueChangedEvent.removeListener(ids[0]);
        slider.propertiesChangedEvent.removeListener(ids[1]);
      }
      state.current = null;
    };
  }, [id, scale]);

  const setNorm = useCallback(
    (n: number) => {
      const { start, end, skew } = rangeRef.current;
      const v = fromNorm(scale, start, end, clamp01(n));
      setShown(v);
      if (state.current === null) return;
      watchRelay(state.current).value = true;
      state.current.setNormalisedValue(Math.pow(clamp01((v - start) / (end - start)), skew));
    },
    [scale],
  );
  const dragStart = useCallback(() => state.current?.sliderDragStarted(), []);
  const dragEnd = useCallback(() => state.current?.sliderDragEnded(), []);
  const setValue = useCallback(
    (v: number) => {
      const { start, end } = rangeRef.current;
      dragStart();
      setNorm(toNorm(scale, start, end, v));
      dragEnd();
    },
    [scale, setNorm, dragStart, dragEnd],
  );

  const shown = Math.min(range.end, Math.max(range.start, value));
  return {
    value: shown,
    norm: toNorm(scale, range.start, range.end, shown),
    start: range.start,
    end: range.end,
    setNorm,
    setValue,
    dragStart,
    dragEnd,
  };
}

export function useToggleRelay(id: string, fallback = false): { value: boolean; setValue: (v: boolean) => void } {
  const [value, setShown] = useState(fallback);
  const state = useRef<Juce.ToggleState | null>(null);
  useEffect(() => {
    let live = true;
    let toggle: Juce.ToggleState | null = null;
    let token = -1;
    let heard: Heard = { value: false, properties: false };
    const onValue = () => {
      if (live && toggle !== null && heard.value) setShown(Boolean(toggle.getValue()));
    };
    void juceModule().then((juce) => {
      if (!live || juce === null) return;
      toggle = juce.getToggleState(id);
      heard = watchRelay(toggle);
      state.current = toggle;
      token = toggle.valueChangedEvent.addListener(onValue);
      onValue();
    });
    return () => {
      live = false;
      toggle?.valueChangedEvent.removeListener(token);
      state.current = null;
    };
  }, [id]);
  const setValue = useCallback((v: boolean) => {
    setShown(v);
    if (state.current === null) return;
    watchRelay(state.current).value = true;
    state.current.setValue(v);
  }, []);
  return { value, setValue };
}

export function useComboRelay(
  id: string,
  fallbackChoices: string[],
  fallbackIndex = 0,
): { index: number; choices: string[]; setIndex: (i: number) => void } {
  const [index, setShown] = useState(fallbackIndex);
  const [choices, setChoices] = useState(fallbackChoices);
  const state = useRef<Juce.ComboBoxState | null>(null);
  useEffect(() => {
    let live = true;
    let combo: Juce.ComboBoxState | null = null;
    const ids: number[] = [];
    let heard: Heard = { value: false, properties: false };
    const onValue = () => {
      if (!live || combo === null || !heard.value) return;
      const i = combo.getChoiceIndex();
      if (Number.isFinite(i)) setShown(i);
    };
    const onProperties = () => {
      if (!live || combo === null || !heard.properties) return;
      const c = combo.properties?.choices;
      if (Array.isArray(c) && c.length > 0) setChoices(c.map(String));
      // The index is read through the number of choices.
      onValue();
    };
    void juceModule().then((juce) => {
      if (!live || juce === null) return;
      combo = juce.getComboBoxState(id);
      heard = watchRelay(combo);
      state.current = combo;
      ids.push(combo.valueChangedEvent.addListener(onValue), combo.propertiesChangedEvent.addListener(onProperties));
      onProperties();
      onValue();
    });
    return () => {
      live = false;
      if (combo !== null) {
        combo.valueChangedEvent.removeListener(ids[0]);
        combo.propertiesChangedEvent.removeListener(ids[1]);
      }
      state.current = null;
    };
  }, [id]);
  const setIndex = useCallback((i: number) => {
    setShown(i);
    if (state.current === null) return;
    watchRelay(state.current).value = true;
    state.current.setChoiceIndex(i);
  }, []);
  return { index, choices, setIndex };
}
