// The last minute of momentary and short-term loudness and true peak, on a
// canvas redrawn when a sample is added.
import { useEffect, useRef } from "react";
import { monoFont as font, useSurface, type Surface } from "../canvas/surface";
import { historyBox, historyX, historyY, sampleHistory, type HistorySample, type LoudnessTarget } from "../measure/loudness";
import { metersStore } from "../backend/stores";

export interface LoudnessHistoryProps {
  target: LoudnessTarget;
  seconds?: number;
}

function draw(s: Surface, samples: HistorySample[], target: LoudnessTarget, seconds: number): void {
  const { ctx: g, width: cssW, height: cssH, palette: pal } = s;
  const left = historyBox.left;
  const top = historyBox.top;
  const width = Math.max(1, cssW - historyBox.left - historyBox.right);
  const height = Math.max(1, cssH - historyBox.top - historyBox.bottom);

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

  if (samples.length >= 2) {
    const newest = samples[samples.length - 1].t;
    const x = (s: HistorySample) => historyX(s, newest, seconds, left, width);
    const path = (value: (s: HistorySample) => number) => {
      g.beginPath();
      samples.forEach((s, i) => (i === 0 ? g.moveTo(x(s), historyY(value(s), top, height)) : g.lineTo(x(s), historyY(value(s), top, height))));
    };
    path((s) => s.m);
    g.lineTo(x(samples[samples.length - 1]), top + height);
    g.lineTo(x(samples[0]), top + height);
    g.closePath();
    g.fillStyle = pal.a(pal.peri, 0.12);
    g.fill();
    path((s) => s.m);
    g.strokeStyle = pal.a(pal.peri, 0.45);
    g.lineWidth = 1;
    g.stroke();
    path((s) => s.s);
    g.strokeStyle = pal.a(pal.peri, 0.95);
    g.lineWidth = 1.4;
    g.stroke();
    path((s) => s.tp);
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

// Follows the meters store itself, so a new frame costs no render: each frame
// may add a sample, and the canvas is redrawn only when one was added (or the
// target, the box or the theme changed).
export function LoudnessHistory({ target, seconds = 60 }: LoudnessHistoryProps) {
  const samples = useRef<HistorySample[]>([]);
  const { canvas, redraw } = useSurface((s) => draw(s, samples.current, target, seconds), [target, seconds]);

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
