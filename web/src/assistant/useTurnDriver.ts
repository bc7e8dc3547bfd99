// The turn driver as a React hook: one driver for the panel's lifetime, its
// options kept current on every render, its state as the panel's.
import { useEffect, useState, useSyncExternalStore } from "react";
import { TurnDriver, type TurnDriverOptions, type TurnState } from "./turnDriver";

export function useTurnDriver(options: TurnDriverOptions): [TurnState, TurnDriver] {
  const [driver] = useState(() => new TurnDriver(options));
  useEffect(() => driver.setOptions(options));
  useEffect(() => () => driver.dispose(), [driver]);
  const state = useSyncExternalStore(driver.subscribe, driver.getState);
  return [state, driver];
}
