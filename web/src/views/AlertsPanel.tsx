// The alerts panel under the header's pill: what is wrong right now, each
// with a jump to the panel that shows it, and the coverage table of every rule
// with the built-in scenario that trips it.
import { useEffect, useRef, useState, type RefObject } from "react";
import { alertRules, type Alert } from "../alerts/alerts";
import { useDismiss } from "../controls/dismiss";
import { simReferences } from "../backend/backend";

export interface AlertsPanelProps {
  alerts: readonly Alert[];
  onClose: () => void;
  // The pill, whose presses do not count as outside.
  pill: RefObject<HTMLElement | null>;
  scenario: number;
  scenarioNames: readonly string[];
  onScenario: (index: number) => void;
  onOverlays: (names: string[]) => void;
  focusPanel: (where: string) => void;
}

const envelopeRule = "envelope";

export function scenarioTitle(scenario: number, name: string): string {
  return scenario === 5 ? "Full scale by design. Turn your monitors down first." : `Plays "${name}" through this instance`;
}

export function AlertsPanel({ alerts, onClose, pill, scenario, scenarioNames, onScenario, onOverlays, focusPanel }: AlertsPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useDismiss({ inside: [panel, pill], onDismiss: () => closeRef.current(), escape: true });
  // Opened, the panel takes the focus (a keyboard user is in it at once).
  useEffect(() => {
    panel.current?.focus();
  }, []);

  const firing = new Set(alerts.map((a) => a.id));
  const nameOf = (i: number) => scenarioNames[i] ?? "";
  // The envelope's scene needs the simulated references overlaid; when they
  // cannot be had the overlays stay as the user left them, the scene does not
  // start, and the panel says why.
  const play = async (ruleId: string, index: number) => {
    setProblem("");
    if (ruleId === envelopeRule) {
      setBusy(true);
      try {
        const refs = await simReferences();
        if (!refs.ok) {
          setProblem(`The simulated references could not be made, so the scene did not start: ${refs.error}`);
          return;
        }
        onOverlays(refs.names);
      } finally {
        setBusy(false);
      }
    }
    onScenario(index);
  };

  return (
    <div className="alerts" role="dialog" aria-label="Alerts and detection coverage" ref={panel} tabIndex={-1}>
      <div className="alerts__head">
        <b>Alerts</b>
        <span className="alerts__sub">{alerts.length > 0 ? "What is wrong right now." : "Nothing to report right now."}</span>
      </div>
      {alerts.length > 0 && (
        <ul className="alerts__list">
          {alerts.map((a) => (
            <li key={a.id} className={`alerts__item alerts__item--${a.severity}`}>
              <span className="alerts__dot" aria-hidden="true" />
              <span className="alerts__text">{a.text}</span>
              <button type="button" className="alerts__jump" title="Show the panel" onClick={() => focusPanel(a.where)}>
                {a.where}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="alerts__head">
        <b>Coverage</b>
        <span className="alerts__sub">Every verdict Orvelline can give, and a built-in scenario that trips it. Scenarios replace your audio.</span>
      </div>
      <table className="alerts__table">
        <tbody>
          {alertRules.map((rule) => {
            const on = firing.has(rule.id);
            const playing = scenario === rule.scenario;
            return (
              <tr key={rule.id} className={`alerts__row${on ? " alerts__row--on" : ""}`} data-rule={rule.id}>
                <td>
                  <span className={`alerts__state${on ? " alerts__state--on" : ""}`} title={on ? "Firing now" : "Quiet"}>
                    <span className="sr-only">{on ? "firing" : "quiet"}</span>
                  </span>
                </td>
                <td className="alerts__rule">
                  <b className="alerts__title">{rule.title}</b> <span className="alerts__means">{rule.means}</span>
                  {rule.needs !== "" && <span className="alerts__needs"> Needs {rule.needs}.</span>}
                </td>
                <td>
                  <button
                    type="button"
                    className={`toggle toggle--small${playing ? " toggle--on toggle--warn" : ""}`}
                    aria-pressed={playing}
                    disabled={busy}
                    title={scenarioTitle(rule.scenario, nameOf(rule.scenario))}
                    onClick={() => (playing ? onScenario(0) : void play(rule.id, rule.scenario))}
                  >
                    {playing ? "Stop" : nameOf(rule.scenario)}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {problem !== "" && (
        <p className="alerts__problem" role="alert">
          {problem}
        </p>
      )}
      <div className="alerts__foot">
        {scenario > 0 ? (
          <>
            <span className="alerts__dot alerts__dot--on" aria-hidden="true" /> Simulating: {nameOf(scenario)}.{" "}
            <button type="button" className="toggle toggle--small toggle--on toggle--warn" onClick={() => onScenario(0)}>
              Stop
            </button>
          </>
        ) : (
          "Key detection is covered by the A minor scenario: start it, then press Detect on the Key card."
        )}
      </div>
    </div>
  );
}
