// The last minute of momentary and short-term loudness and true peak, on a
// canvas redrawn when a sample is added or the box changes size.
import { useEffect, useRef } from "react";
import { elementSize } from "../controls";
import { historyBox, historyX, historyY, sampleHistory, type HistorySample, type LoudnessTarget } from "../measure/loudness";
import { metersStore } from "../backend/stores";
import { canvasPalette } from "../shell/themes";

export interface LoudnessHistoryProps {
  target: LoudnessTarget;
  seconds?: number;
}

const font = (px: number) => `${px}px "Cascadia Code", "SF Mono", Consolas, monospace`;

function draw(canvas: HTMLCanvasElement, samples: HistorySample[], target: LoudnessTarget, seconds: number): void {
  const { width: cssW, height: cssH } = elementSize(canvas);
  if (cssW <= 0 || cssH <= 0) return;
  const dpr = window.devicePixelRatio || 1;
  const w = Math.round(cssW * dpr);
  const h = Math.round(cssH * dpr);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext("2d");
  if (g === null) return;
  const pal = canvasPalette();
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, cssW, cssH);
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
// may add a sample, and the canvas is redrawn only when one was added or the
// target or the box changed.
export function LoudnessHistory({ target, seconds = 60 }: LoudnessHistoryProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const samples = useRef<HistorySample[]>([]);
  const drawn = useRef({ w: 0, h: 0, lufs: null as number | null, count: -1, newest: -1 });

  useEffect(() => {
    drawn.current = { ...drawn.current, count: -1 };
    const update = () => {
      const c = canvas.current;
      if (c === null) return;
      sampleHistory(samples.current, metersStore.get(), performance.now(), seconds);
      const { width, height } = elementSize(c);
      const last = samples.current[samples.current.length - 1];
      const d = drawn.current;
      const now = { w: width, h: height, lufs: target.lufs, count: samples.current.length, newest: last?.t ?? -1 };
      if (d.w === now.w && d.h === now.h && d.lufs === now.lufs && d.count === now.count && d.newest === now.newest) return;
      drawn.current = now;
      draw(c, samples.current, target, seconds);
    };
    update();
    return metersStore.subscribe(update);
  }, [target, seconds]);

  return (
    <div className="history">
      <div className="history__box canvasbox">
        <canvas ref={canvas} className="history__canvas" role="img" aria-label="Loudness history: momentary, short-term and true peak" />
      </div>
    </div>
  );
}
