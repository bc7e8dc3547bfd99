// The last minute of momentary and short-term loudness and true peak, on a
// canvas drawn again when a sample is added, where the picture changed.
import { useEffect, useRef } from "react";
import { ChangedCopy, changedSpans, joinSpans, type Polyline } from "../canvas/changed";
import { monoFont as font, useCanvasView, type Surface } from "../canvas/surface";
import { historyBox, historyX, historyY, sampleHistory, type HistorySample, type LoudnessTarget } from "../measure/loudness";
import { metersStore } from "../backend/stores";

export interface LoudnessHistoryProps {
  target: LoudnessTarget;
  seconds?: number;
}

// The three curves where they are drawn: momentary, short-term, true peak.
interface Curves {
  m: Polyline;
  s: Polyline;
  tp: Polyline;
}

function plotBox(cssW: number, cssH: number) {
  return {
    left: historyBox.left,
    top: historyBox.top,
    width: Math.max(1, cssW - historyBox.left - historyBox.right),
    height: Math.max(1, cssH - historyBox.top - historyBox.bottom),
  };
}

function curvesOf(samples: readonly HistorySample[], seconds: number, cssW: number, cssH: number): Curves {
  const { left, top, width, height } = plotBox(cssW, cssH);
  const newest = samples.length > 0 ? samples[samples.length - 1].t : 0;
  const xs = samples.map((s) => historyX(s, newest, seconds, left, width));
  const ys = (value: (s: HistorySample) => number) => samples.map((s) => historyY(value(s), top, height));
  return { m: { xs, ys: ys((s) => s.m) }, s: { xs, ys: ys((s) => s.s) }, tp: { xs, ys: ys((s) => s.tp) } };
}

function draw(s: Surface, curves: Curves, target: LoudnessTarget, seconds: number): void {
  const { ctx: g, width: cssW, height: cssH, palette: pal } = s;
  const { left, top, width, height } = plotBox(cssW, cssH);

  g.font = font(9);
  g.textBaseline = "middle";
  g.lineWidth = 1;
  for (const db of [0, -12, -24, -36, -48]) {
    const y = Math.round(historyY(db, top, height)) + 0.5;
    g.strokeStyle = pal.a(pal.line, 0.14);
    g.beginPath();
    g.moveTo(left, y);
    g.lineTo(left + width, y);
    g.stroke();
    g.fillStyle = pal.inkFaint;
    g.textAlign = "right";
    g.fillText(String(db), left - 4, y);
  }
  g.textBaseline = "alphabetic";
  g.textAlign = "left";
  g.fillText(`${seconds}s`, left + 2, cssH - 3);
  g.textAlign = "right";
  g.fillText("now", left + width, cssH - 3);

  if (target.lufs !== null) {
    const y = historyY(target.lufs, top, height);
    g.save();
    g.setLineDash([4, 4]);
    g.strokeStyle = pal.a(pal.purple, 0.7);
    g.beginPath();
    g.moveTo(left, y);
    g.lineTo(left + width, y);
    g.stroke();
    g.restore();
    g.fillStyle = pal.a(pal.purple, 0.9);
    g.textAlign = "left";
    g.fillText(`${target.lufs} LUFS`, left + 3, y - 3);
  }

  if (curves.m.xs.length >= 2) {
    const { xs } = curves.m;
    const path = (c: Polyline) => {
      g.beginPath();
      for (let i = 0; i < xs.length; ++i) (i === 0 ? g.moveTo(xs[i], c.ys[i]) : g.lineTo(xs[i], c.ys[i]));
    };
    path(curves.m);
    g.lineTo(xs[xs.length - 1], top + height);
    g.lineTo(xs[0], top + height);
    g.closePath();
    g.fillStyle = pal.a(pal.peri, 0.12);
    g.fill();
    path(curves.m);
    g.strokeStyle = pal.a(pal.peri, 0.45);
    g.lineWidth = 1;
    g.stroke();
    path(curves.s);
    g.strokeStyle = pal.a(pal.peri, 0.95);
    g.lineWidth = 1.4;
    g.stroke();
    path(curves.tp);
    g.strokeStyle = pal.a(pal.orange, 0.85);
    g.lineWidth = 1;
    g.stroke();
  }

  let lx = left + 4;
  g.font = font(9);
  g.textAlign = "left";
  g.textBaseline = "middle";
  for (const [name, colour] of [
    ["M", pal.a(pal.peri, 0.5)],
    ["S", pal.a(pal.peri, 0.95)],
    ["TP", pal.a(pal.orange, 0.9)],
  ] as const) {
    g.fillStyle = colour;
    g.fillRect(lx, top + 5, 9, 3);
    g.fillStyle = pal.inkDim;
    g.fillText(name, lx + 12, top + 6.5);
    lx += 26 + 6 * name.length;
  }
}

// How far a curve's drawing reaches beside its points: half its width and
// the mitre of a sharp corner (at most 10 half widths), and a pixel of
// smoothing.
const reach = 10 * 0.7 + 1;
const endEveryMs = 1000;

// What the shown drawing was drawn from, besides its curves.
const inputsKey = (s: Surface, target: LoudnessTarget, seconds: number): string => {
  const p = s.palette;
  return `${s.width}x${s.height}@${s.ratio}|${target.lufs}|${seconds}|${p.line}${p.peri}${p.orange}${p.purple}${p.inkDim}${p.inkFaint}`;
};

// Follows the meters store itself, so a new frame costs no render: each frame
// may add a sample, and the canvas is drawn again only when one was added (or
// the target, the box or the theme changed), and then only in the columns
// where the curves moved: in silence the flat curves grow at their left end
// alone, and that is drawn once a second.
export function LoudnessHistory({ target, seconds = 60 }: LoudnessHistoryProps) {
  const samples = useRef<HistorySample[]>([]);
  const copy = useRef(new ChangedCopy());
  const shown = useRef<{ curves: Curves; key: string } | null>(null);
  // a change at the curves' oldest end alone (time passing over flat curves:
  // the history growing in silence) is drawn at most once a second
  const ends = useRef({ drawn: -Infinity, timer: 0 });
  const again = useRef(() => undefined as void);
  const { canvas, redraw } = useCanvasView(
    (c) => {
      let curves: Curves | null = null;
      copy.current.draw(
        c,
        (s) => {
          curves = curvesOf(samples.current, seconds, s.width, s.height);
          const key = inputsKey(s, target, seconds);
          const before = shown.current;
          if (before === null || before.key !== key) {
            shown.current = { curves, key };
            return "whole";
          }
          const spans = joinSpans(
            [...changedSpans(before.curves.m, curves.m), ...changedSpans(before.curves.s, curves.s), ...changedSpans(before.curves.tp, curves.tp)],
            reach,
            0,
            s.width,
          );
          const oldest = Math.max(before.curves.m.xs[0] ?? s.width, curves.m.xs[0] ?? s.width);
          if (spans.length > 0 && spans.every(([, hi]) => hi <= oldest + 2 * reach + 1)) {
            const now = performance.now();
            const e = ends.current;
            if (now - e.drawn < endEveryMs) {
              if (e.timer === 0)
                e.timer = window.setTimeout(() => {
                  e.timer = 0;
                  again.current();
                }, endEveryMs - (now - e.drawn));
              return [];
            }
            e.drawn = now;
          }
          shown.current = { curves, key };
          return spans.map(([lo, hi]) => ({ x: lo, y: 0, w: hi - lo, h: s.height }));
        },
        (s) => draw(s, curves as Curves, target, seconds),
      );
    },
    [target, seconds],
  );
  again.current = redraw;
  useEffect(
    () => () => {
      window.clearTimeout(ends.current.timer);
      ends.current.timer = 0;
    },
    [],
  );

  useEffect(() => {
    let held = { count: -1, newest: -1 };
    const update = () => {
      sampleHistory(samples.current, metersStore.get(), performance.now(), seconds);
      const last = samples.current[samples.current.length - 1];
      const now = { count: samples.current.length, newest: last?.t ?? -1 };
      if (now.count === held.count && now.newest === held.newest) return;
      held = now;
      redraw();
    };
    update();
    return metersStore.subscribe(update);
  }, [seconds, redraw]);

  return (
    <div className="history">
      <div className="history__box canvasbox">
        <canvas ref={canvas} className="history__canvas" role="img" aria-label="Loudness history: momentary, short-term and true peak" />
      </div>
    </div>
  );
}
