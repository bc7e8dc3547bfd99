// The Key card: how long to listen, Detect key, the key found with its
// confidence, the Camelot wheel, the keys that mix with it and the notes heard
// (the live chroma between captures).
import { Segmented } from "../controls";
import {
  camelotCode,
  confidence,
  confidenceText,
  keyName,
  mixesWith,
  relativeKey,
  resultValid,
  scaleLine,
  scalePitches,
  sharpNames,
  shownChroma,
  tonic,
} from "../measure/keys";
import { startKeyCapture } from "../backend/feeds";
import type { KeyResult } from "../backend/records";
import { spectrumStore, useKeyResult, useStoreSelector } from "../backend/stores";
import { CamelotWheel } from "./CamelotWheel";
import { fixed } from "../format/units";

export const listenLengths = [5, 10, 20] as const;

export interface KeyViewProps {
  live: readonly number[];
  state: KeyResult;
  seconds: number;
  onSeconds: (seconds: number) => void;
  onDetect: () => void;
  // The tabs layout hides the one-line readout.
  tabs?: boolean;
}

export function KeyView({ live, state, seconds, onSeconds, onDetect, tabs = false }: KeyViewProps) {
  const valid = resultValid(state);
  const capturing = state.capturing;
  const { values, max } = shownChroma(state, live);
  const level = confidence(state.margin);
  const index = valid ? state.index : null;
  const relative = valid ? relativeKey(state.index) : 0;
  const inScale = valid ? new Set(scalePitches(state.index)) : new Set<number>();
  const percent = Math.round(state.progress * 100);

  return (
    <div className="key">
      <div className="panelbar key__bar">
        <div className="panelbar__start" />
        <div className="hbar" role="toolbar" aria-label="Key detection">
          <span className="hbar__label">Listen for</span>
          <Segmented
            label="Listen for"
            options={listenLengths.map((s) => `${s}s`)}
            index={listenLengths.indexOf(seconds as 5 | 10 | 20)}
            onChange={(i) => onSeconds(listenLengths[i] ?? 10)}
          />
        </div>
        <div className="panelbar__end">
          <button
            type="button"
            className={`toggle toggle--primary${capturing ? " toggle--on" : ""}`}
            disabled={capturing}
            onClick={onDetect}
          >
            {capturing ? `Listening… ${percent}%` : "Detect key"}
          </button>
        </div>
      </div>
      {capturing && (
        <div className="key__progress" role="progressbar" aria-valuemin={0} aria-valuemax={1} aria-valuenow={Number(fixed(state.progress, 2))}>
          <div className="key__progress-fill" style={{ transform: `scaleX(${fixed(Math.min(1, Math.max(0, state.progress)), 2)})` }} />
        </div>
      )}
      {valid && !tabs && (
        <div className="key__readout readout">
          {`${level} · relative ${keyName(relative)} (${camelotCode(relative)}) · runner-up ${keyName(state.runnerUp)} · r=${fixed(state.correlation, 2)}`}
        </div>
      )}
      <div className="key__body">
        <div className="key__summary">
          {valid ? (
            <>
              <div className="key__result">
                <b className="key__name">{keyName(state.index)}</b> <span className="key__code">{camelotCode(state.index)}</span>
              </div>
              <div className={`key__lead key__lead--${level}`}>
                <span className="key__meter">
                  <span className="key__meter-fill" style={{ width: `${Math.round(Math.min(1, Math.max(0, state.margin) / 0.2) * 100)}%` }} />
                </span>
                <span className="key__lead-text">{confidenceText(state)}</span>
              </div>
              <dl className="key__facts">
                <dt>Relative</dt>
                <dd>{`${keyName(relative)} · ${camelotCode(relative)}`}</dd>
                <dt>Runner-up</dt>
                <dd>{keyName(state.runnerUp)}</dd>
                <dt>Match</dt>
                <dd>{`r = ${fixed(state.correlation, 2)}`}</dd>
              </dl>
            </>
          ) : (
            <p className="key__hint">
              {capturing
                ? "Listening to the track…"
                : `Play the part and press Detect key: it listens for ${seconds} seconds and names the key.`}
            </p>
          )}
        </div>
        <CamelotWheel index={index} />
      </div>
      {valid && (
        <div className="key__mixes" role="group" aria-label="Keys that mix with it">
          <span className="section__title">Mixes with</span>
          {mixesWith(state.index).map((k) => (
            <span key={k} className="key__mix">
              <b>{camelotCode(k)}</b> {keyName(k)}
            </span>
          ))}
        </div>
      )}
      <div className="key__notes">
        <span className="section__title">Notes heard</span>
        {valid && (
          <span className="key__legend">
            <span className="key__legend-item key__legend-item--tonic">Tonic</span>
            <span className="key__legend-item key__legend-item--in">{`In ${keyName(state.index)}`}</span>
            <span className="key__legend-item key__legend-item--out">Outside it</span>
          </span>
        )}
        <div className="chroma">
          {values.map((v, pc) => {
            const pct = Math.round((v / max) * 100);
            const isTonic = valid && pc === tonic(state.index);
            const cls = [
              "chroma__col",
              sharpNames[pc].endsWith("#") ? "chroma__col--sharp" : "",
              valid ? (isTonic ? "chroma__col--tonic" : inScale.has(pc) ? "chroma__col--in" : "chroma__col--out") : "",
            ]
              .filter(Boolean)
              .join(" ");
            return (
              <div key={pc} className={cls} data-note={sharpNames[pc]}>
                <span className="chroma__value">{pct}</span>
                <span className="chroma__bar">
                  <span className={`chroma__fill${isTonic ? " chroma__fill--tonic" : ""}`} style={{ height: `${pct}%` }} />
                </span>
                <span className="chroma__name">{sharpNames[pc]}</span>
              </div>
            );
          })}
        </div>
      </div>
      {valid && <div className="key__scale">{scaleLine(state.index)}</div>}
    </div>
  );
}

const sameChroma = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((v, i) => v === b[i]);
const noChroma: number[] = [];

// The key view on the page's feeds: the capture's state and the live chroma
// from the spectrum feed.
export function LiveKeyView({ seconds, onSeconds, tabs }: { seconds: number; onSeconds: (s: number) => void; tabs: boolean }) {
  const state = useKeyResult();
  const live = useStoreSelector(spectrumStore, (s) => s?.chroma ?? noChroma, sameChroma);
  return <KeyView live={live} state={state} seconds={seconds} onSeconds={onSeconds} onDetect={() => void startKeyCapture(seconds)} tabs={tabs} />;
}
