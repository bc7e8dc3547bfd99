// The header's alerts pill, the hook that keeps the current list, and the
// pill with its panel as the header places them.
import { useEffect, useRef, useState } from "react";
import { AlertTracker, computeAlerts, type Alert, type AlertTarget } from "../alerts/alerts";
import { traceLine } from "../backend/backend";
import { metersStore, spectrumStore } from "../backend/stores";
import { measuredOrNull } from "../measure/tilt";
import { AlertsPanel } from "./AlertsPanel";

// The current alerts: recomputed when a frame or an input changes, at most
// every 250 ms; the component re-renders only when the list changes.
export function useAlerts(
  hiddenPeers: ReadonlySet<string> | readonly string[],
  overlayNames: readonly string[],
  target: AlertTarget | null,
  selfIsBus: boolean,
): Alert[] {
  const tracker = useRef<AlertTracker | null>(null);
  if (tracker.current === null) tracker.current = new AlertTracker(traceLine);
  const [list, setList] = useState<Alert[]>(() => tracker.current!.current());
  const inputs = useRef({ hiddenPeers, overlayNames, target, selfIsBus });
  inputs.current = { hiddenPeers, overlayNames, target, selfIsBus };
  const targetKey = target === null ? "" : `${target.lufs}/${target.tp}`;
  useEffect(() => {
    const t = tracker.current!;
    const update = () => {
      const i = inputs.current;
      const next = t.offer(() => computeAlerts(metersStore.get(), measuredOrNull(spectrumStore.get()), i.hiddenPeers, i.overlayNames, i.target, i.selfIsBus));
      setList((held) => (held === next ? held : next));
    };
    update();
    const leaveMeters = metersStore.subscribe(update);
    const leaveSpectrum = spectrumStore.subscribe(update);
    return () => {
      leaveMeters();
      leaveSpectrum();
    };
  }, [hiddenPeers, overlayNames.join("\u0001"), targetKey, selfIsBus]);
  return list;
}

export function pillText(alerts: readonly Alert[]): string {
  return alerts.length === 0 ? "No alerts" : `${alerts.length} alert${alerts.length === 1 ? "" : "s"}`;
}

export function pillClasses(alerts: readonly Alert[]): string {
  const state = alerts.some((a) => a.severity === "warn") ? " pill--on" : alerts.length > 0 ? " pill--waiting" : "";
  return `pill alerts-pill${state}`;
}

export interface AlertsPillProps {
  alerts: readonly Alert[];
  open: boolean;
  onToggle: () => void;
  pillRef?: React.Ref<HTMLButtonElement>;
}

export function AlertsPill({ alerts, open, onToggle, pillRef }: AlertsPillProps) {
  return (
    <button
      ref={pillRef}
      type="button"
      className={pillClasses(alerts)}
      title={alerts.length > 0 ? alerts.map((a) => a.text).join("\n") : "Nothing to report"}
      aria-expanded={open}
      aria-haspopup="dialog"
      onClick={onToggle}
    >
      {pillText(alerts)}
    </button>
  );
}

export interface AlertsProps {
  hiddenPeers: ReadonlySet<string>;
  overlayNames: readonly string[];
  target: AlertTarget | null;
  selfIsBus: boolean;
  scenario: number;
  scenarioNames: readonly string[];
  onScenario: (index: number) => void;
  onOverlays: (names: string[]) => void;
  focusPanel: (where: string) => void;
}

export function Alerts(props: AlertsProps) {
  const alerts = useAlerts(props.hiddenPeers, props.overlayNames, props.target, props.selfIsBus);
  const [open, setOpen] = useState(false);
  const pill = useRef<HTMLButtonElement>(null);
  return (
    <span className="alerts-anchor">
      <AlertsPill alerts={alerts} open={open} onToggle={() => setOpen((o) => !o)} pillRef={pill} />
      {open && (
        <AlertsPanel
          alerts={alerts}
          onClose={() => setOpen(false)}
          pill={pill}
          scenario={props.scenario}
          scenarioNames={props.scenarioNames}
          onScenario={props.onScenario}
          onOverlays={props.onOverlays}
          focusPanel={props.focusPanel}
        />
      )}
    </span>
  );
}
