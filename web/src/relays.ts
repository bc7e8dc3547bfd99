// Controls bound to the processor's parameters through the editor's relays.
import { useCallback, useEffect, useRef, useState } from "react";
import type { SliderState } from "juce-framework-frontend";
import { hasBackend, loadJuce } from "./bridge";

export interface SliderRelayView {
  scaled: number;
  normalised: number;
  connected: boolean;
  setNormalised: (value: number) => void;
  dragStarted: () => void;
  dragEnded: () => void;
}

// Follows the relay named after a parameter ID. Until the relay reports, the
// value is the given fallback.
export function useSliderRelay(name: string, fallback: number): SliderRelayView {
  const [view, setView] = useState({ scaled: fallback, normalised: 0, connected: false });
  const state = useRef<SliderState | null>(null);

  useEffect(() => {
    if (!hasBackend()) return;
    let live = true;
    let slider: SliderState | null = null;
    const ids: number[] = [];
    const update = () => {
      if (!live || slider === null) return;
      const { start, end } = slider.properties;
      const usable = Number.isFinite(start) && Number.isFinite(end) && end > start;
      setView({
        scaled: slider.getScaledValue(),
        normalised: usable ? slider.getNormalisedValue() : 0,
        connected: usable,
      });
    };
    loadJuce().then(
      (juce) => {
        if (!live) return;
        slider = juce.getSliderState(name);
        state.current = slider;
        ids.push(slider.valueChangedEvent.addListener(update), slider.propertiesChangedEvent.addListener(update));
        update();
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (slider !== null) {
        slider.valueChangedEvent.removeListener(ids[0]);
        slider.propertiesChangedEvent.removeListener(ids[1]);
      }
      state.current = null;
    };
  }, [name]);

  const setNormalised = useCallback((value: number) => {
    state.current?.setNormalisedValue(Math.min(1, Math.max(0, value)));
  }, []);
  const dragStarted = useCallback(() => state.current?.sliderDragStarted(), []);
  const dragEnded = useCallback(() => state.current?.sliderDragEnded(), []);

  return { ...view, setNormalised, dragStarted, dragEnded };
}
