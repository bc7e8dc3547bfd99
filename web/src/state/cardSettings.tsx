// Card settings that outlive their card (a tab opened again shows them as
// they were): the loudness target (which the alerts also judge by), the RMS
// scale and the key capture's length.
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import type { AlertTarget } from "../alerts/alerts";
import { findTarget, type LoudnessTarget } from "../measure/loudness";

export interface CardSettings {
  targetId: string;
  setTargetId: (id: string) => void;
  target: LoudnessTarget;
  // the target the alerts judge by; null for none
  alertTarget: AlertTarget | null;
  kScale: number;
  setKScale: (offset: number) => void;
  keySeconds: number;
  setKeySeconds: (seconds: number) => void;
}

const CardSettingsContext = createContext<CardSettings | null>(null);

export function CardSettingsProvider({ children }: { children: ReactNode }) {
  const [targetId, setTargetId] = useState("none");
  const [kScale, setKScale] = useState(0);
  const [keySeconds, setKeySeconds] = useState(10);
  const target = findTarget(targetId);
  const alertTarget = useMemo(() => (target.lufs === null ? null : { lufs: target.lufs, tp: target.tp }), [target]);
  const value = useMemo<CardSettings>(
    () => ({ targetId, setTargetId, target, alertTarget, kScale, setKScale, keySeconds, setKeySeconds }),
    [targetId, target, alertTarget, kScale, keySeconds],
  );
  return <CardSettingsContext.Provider value={value}>{children}</CardSettingsContext.Provider>;
}

export function useCardSettings(): CardSettings {
  const c = useContext(CardSettingsContext);
  if (c === null) throw new Error("useCardSettings outside the card settings provider");
  return c;
}
