// The Key card: how long to listen, Detect key, the key found with its
// confidence, the Camelot wheel, the keys that mix with it and the notes heard
// (the live chroma between captures).
import { useEffect, useRef, useState } from "react";
import { Segmented } from "../controls";
import { ChangedCopy, type Area } from "../canvas/changed";
import { Figures, LowRate } from "../canvas/figures";
import { useCanvasView, type Surface } from "../canvas/surface";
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
import { spectrumStore, useKeyResult } from "../backend/stores";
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
  // the bars' heights as they change with every frame (the live card's),
  // else the bars follow live
  bars?: Figures<number>;
}

export function KeyView({ live, state, seconds, onSeconds, onDetect, tabs = false, bars }: KeyViewProps) {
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
                {bars !== undefined ? (
                  <>
                    <span className="chroma__value sr-only">{pct}</span>
                    <ChromaFigure pc={pc} style={cls} tonic={isTonic} bars={bars} />
                  </>
                ) : (
                  <>
                    <span className="chroma__value">{pct}</span>
                    <span className="chroma__bar">
                      <span className={`chroma__fill${isTonic ? " chroma__fill--tonic" : ""}`} style={{ height: `${pct}%` }} />
                    </span>
                  </>
                )}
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

// The height of a pitch class's bar in percent of the loudest's.
const barPercents = (state: KeyResult, live: readonly number[]): number[] => {
  const { values, max } = shownChroma(state, live);
  return values.map((v) => Math.round((v / max) * 100));
};

// The line of the figure above a bar, and the rounding of the bar's top, in
// CSS pixels.
const figureLine = 12;
const barRadius = 3;

// One pitch class's figure and bar on a canvas: the figure in the column's
// font and colour (the canvas's computed style), the bar in the fill's colour
// (the hidden fill element's, so the style sheet's rules pick it). A new
// height copies only the figure's line and the band between the old and the
// new top.
function ChromaFigure({ pc, style, tonic, bars }: { pc: number; style: string; tonic: boolean; bars: Figures<number> }) {
  const fill = useRef<HTMLSpanElement | null>(null);
  const copy = useRef(new ChangedCopy());
  const look = useRef<{ key: string; font: string; ink: string; fill: string } | null>(null);
  const drawn = useRef<number | null>(null);
  const { canvas, redraw } = useCanvasView(
    (c) => {
      const pct = bars.get(pc) ?? 0;
      copy.current.draw(
        c,
        (s: Surface): "whole" | Area[] => {
          const key = `${s.width}x${s.height}|${style}|${s.palette.ink}${s.palette.inkDim}`;
          const before = drawn.current;
          drawn.current = pct;
          if (look.current?.key !== key) {
            const cs = getComputedStyle(c);
            const fs = fill.current !== null ? getComputedStyle(fill.current).backgroundColor : cs.color;
            look.current = { key, font: `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`, ink: cs.color, fill: fs };
            return "whole";
          }
          if (before === null) return "whole";
          if (before === pct) return [];
          const a = barTop(s, before);
          const b = barTop(s, pct);
          const top = Math.min(a, b) - 1;
          return [
            { x: 0, y: 0, w: s.width, h: figureLine },
            { x: 0, y: top, w: s.width, h: Math.max(a, b) + barRadius + 2 - top },
          ];
        },
        (s) => {
          const l = look.current;
          if (l === null) return;
          const g = s.ctx;
          g.font = l.font;
          g.fillStyle = l.ink;
          g.textAlign = "center";
          g.textBaseline = "middle";
          g.fillText(String(pct), s.width / 2, figureLine / 2);
          const top = barTop(s, pct);
          if (top < s.height) {
            g.fillStyle = l.fill;
            g.beginPath();
            g.roundRect(0, top, s.width, s.height - top, [Math.min(barRadius, s.height - top), Math.min(barRadius, s.height - top), 0, 0]);
            g.fill();
          }
        },
      );
    },
    [style, tonic, pc, bars],
  );
  useEffect(() => bars.attach(pc, redraw), [pc, redraw, bars]);
  return (
    <>
      <canvas ref={canvas} className="chroma__figure" aria-hidden="true" />
      <span ref={fill} className={`chroma__fill${tonic ? " chroma__fill--tonic" : ""}`} hidden />
    </>
  );
}

const barTop = (s: Surface, pct: number): number => {
  const room = Math.max(0, s.height - figureLine);
  return s.height - (room * Math.max(0, Math.min(100, pct))) / 100;
};

const sameChroma = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((v, i) => v === b[i]);
const noChroma: number[] = [];

// The key view on the page's feeds: the capture's state and the live chroma
// from the spectrum feed. The bars follow every frame on their canvases; the
// view renders for the capture's state and, for the figures' texts (kept for
// assistive tech), at most twice a second.
export function LiveKeyView({ seconds, onSeconds, tabs }: { seconds: number; onSeconds: (s: number) => void; tabs: boolean }) {
  const state = useKeyResult();
  const bars = useRef(new Figures<number>()).current;
  // a render (for the capture's state, or for the texts) shows the newest chroma
  const [, setShown] = useState(0);
  const live = spectrumStore.get()?.chroma ?? noChroma;
  bars.start(barPercents(state, live));
  const stateRef = useRef(state);
  stateRef.current = state;
  const rendered = useRef(live);
  rendered.current = live;

  useEffect(() => {
    let latest = rendered.current;
    const show = new LowRate(() => setShown((n) => n + 1));
    const update = () => {
      const chroma = spectrumStore.get()?.chroma ?? noChroma;
      if (sameChroma(chroma, latest)) return;
      latest = chroma;
      bars.set(barPercents(stateRef.current, chroma));
      if (!sameChroma(latest, rendered.current)) show.request();
    };
    update();
    const stop = spectrumStore.subscribe(update);
    return () => {
      stop();
      show.cancel();
    };
  }, [bars]);

  // a new result (or its end) shows its own chroma at once
  useEffect(() => bars.set(barPercents(state, spectrumStore.get()?.chroma ?? noChroma)), [state, bars]);

  return <KeyView live={live} state={state} seconds={seconds} onSeconds={onSeconds} onDetect={() => void startKeyCapture(seconds)} tabs={tabs} bars={bars} />;
}
