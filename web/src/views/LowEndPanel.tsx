// The Phase card's low-end panel, under the reference correlation: how the
// low ends of this track and the reference add up, and a fix to try and
// measure (a polarity flip here, or a cut in Live before this instance).
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Toggle } from "../controls";
import {
  cutOffer,
  cutTitle,
  doneNote,
  fixShown,
  LowEndRun,
  lowEndSilent,
  lowEndValueText,
  lowEndVerdict,
  polarityTitle,
  resolvingText,
  runningText,
  type AskExperiment,
  type ResolveExperiment,
  type StartExperiment,
} from "../live/lowEnd";
import { noValue } from "../format/units";
import { correlationShown, signed2 } from "../measure/readouts";
import type { MetersEvent } from "../backend/records";
import { metersStore, useStoreSelector } from "../backend/stores";
import { CanvasFigure } from "./CanvasFigure";
import { CorrelationMeter } from "./CorrelationMeter";

export interface LowEndLive {
  connected: boolean;
  selfName: string;
}

export interface LowEndPanelProps {
  frame: MetersEvent;
  live: LowEndLive;
  onExperiment?: StartExperiment;
  onResolve?: ResolveExperiment;
  // asks the plug-in for the experiment it holds (one started before the
  // panel was last shown)
  onStatus?: AskExperiment;
}

const modifier = (block: string, tone: string) => (tone === "" ? block : `${block} ${block}--${tone}`);

function LowEndBody({ frame, live, onExperiment, onResolve, onStatus }: LowEndPanelProps) {
  const [run] = useState(() => new LowEndRun());
  const ask = useRef(onStatus);
  ask.current = onStatus;
  useEffect(() => {
    run.attach(ask.current);
    return () => run.dispose();
  }, [run]);
  const state = useSyncExternalStore(run.store.subscribe, run.store.get, run.store.get);
  const verdict = lowEndVerdict(frame);
  const silent = lowEndSilent(frame);
  const cutHz = cutOffer(frame, live.connected);

  let fix = null;
  if (onExperiment !== undefined && fixShown(true, frame.refLowSum, state, silent)) {
    let content;
    if (state.status === "idle")
      content = (
        <>
          <span className="lowend__fixlabel">Try</span>
          <Toggle small label="Polarity flip" value={false} title={polarityTitle} onChange={() => void run.start("polarity", 0, onExperiment)} />
          {cutHz !== null && (
            <Toggle
              small
              label={`Cut ${cutHz} Hz in Live`}
              value={false}
              title={cutTitle(cutHz, live.selfName)}
              onChange={() => void run.start("cut", cutHz, onExperiment)}
            />
          )}
        </>
      );
    else if (state.status === "running") content = <span className="lowend__note">{runningText(state.kind, state.hz)}</span>;
    else if (state.status === "done") {
      const note = doneNote(state.result);
      const better = state.result.delta >= 1;
      const resolve = (keep: boolean) => onResolve !== undefined && void run.resolve(keep, onResolve);
      content = (
        <>
          <span className={modifier("lowend__note", note.tone)}>{note.text}</span>
          <Toggle small label="Keep" value={better} onChange={() => resolve(true)} />
          <Toggle small label="Put back" value={!better} onChange={() => resolve(false)} />
        </>
      );
    } else if (state.status === "resolving") content = <span className="lowend__note">{resolvingText(state.keep)}</span>;
    else content = <span className="lowend__note">{state.text}</span>;
    fix = (
      <div className="lowend__fix" role="group" aria-label="Try a fix">
        {content}
      </div>
    );
  }

  return (
    <>
      <CorrelationMeter label="Low end ↔ Ref (<150 Hz)" value={frame.refLowCorr} silent={silent} />
      <div className="lowend" title="What happens below 150 Hz when the two play together">
        <div className="lowend__row">
          <span className="lowend__label">Low-end sum</span>
          <CanvasFigure className="lowend__value" text={silent ? noValue : lowEndValueText(frame.refLowSum)} tone="--ink" px={12} />
        </div>
        <p className={modifier("lowend__verdict", verdict.tone)}>{verdict.text}</p>
        {fix}
      </div>
    </>
  );
}

// Nothing while the reference is not active; the panel's own state goes with it.
export function LowEndPanel(props: LowEndPanelProps) {
  return props.frame.refActive ? <LowEndBody {...props} /> : null;
}

// What the panel shows of a frame: it re-renders only when this changes.
const shownKey = (m: MetersEvent, connected: boolean) =>
  [
    m.refActive,
    Math.round(m.refLowCorr / 0.005),
    signed2(correlationShown(m.refLowCorr, false)),
    m.refLowSum.toFixed(1),
    m.refLowSum < 0,
    lowEndVerdict(m).text,
    lowEndSilent(m),
    cutOffer(m, connected),
  ].join("|");

// The panel fed from the meters store.
export function LiveLowEndPanel(props: Omit<LowEndPanelProps, "frame">) {
  const connected = props.live.connected;
  const frame = useStoreSelector(
    metersStore,
    (m) => m,
    (a, b) => shownKey(a, connected) === shownKey(b, connected),
  );
  return <LowEndPanel frame={frame} {...props} />;
}
