// A value computed from the newest meters and spectrum frames that re-renders
// its component only when what it shows changes (its key), so views built
// from elements do not redraw on every frame; those can also ask for at most
// a few updates a second (the newest frame still shows once the time is up).
import { useEffect, useRef, useState } from "react";
import type { MetersEvent, SpectrumEvent } from "../backend/records";
import { metersStore, spectrumStore } from "../backend/stores";

export function useFrameModel<T>(
  compute: (meters: MetersEvent, spectrum: SpectrumEvent | null) => T,
  key: (value: T) => string,
  deps: unknown[],
  onMeters = false,
  // at most one update per this many milliseconds (0: every frame)
  minMs = 0,
): T {
  const computeRef = useRef(compute);
  computeRef.current = compute;
  const keyRef = useRef(key);
  keyRef.current = key;
  const [state, setState] = useState(() => {
    const value = compute(metersStore.get(), spectrumStore.get());
    return { value, key: key(value) };
  });
  const held = useRef(state);
  held.current = state;
  useEffect(() => {
    let last = -Infinity;
    // A frame that comes sooner than minMs after the last update is shown
    // when that time is up, so the newest frame is never left unshown.
    let trailing: ReturnType<typeof setTimeout> | null = null;
    const update = () => {
      const now = performance.now();
      if (now - last < minMs) {
        if (trailing === null)
          trailing = setTimeout(() => {
            trailing = null;
            update();
          }, minMs - (now - last));
        return;
      }
      last = now;
      const value = computeRef.current(metersStore.get(), spectrumStore.get());
      const k = keyRef.current(value);
      if (k !== held.current.key) {
        held.current = { value, key: k };
        setState(held.current);
      }
    };
    update();
    const leaveSpectrum = spectrumStore.subscribe(update);
    const leaveMeters = onMeters ? metersStore.subscribe(update) : () => undefined;
    return () => {
      leaveSpectrum();
      leaveMeters();
      if (trailing !== null) clearTimeout(trailing);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onMeters, minMs, ...deps]);
  return state.value;
}
