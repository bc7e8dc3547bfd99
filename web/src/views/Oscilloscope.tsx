// The Wave pane's time-domain plot: L/R, mid/side or main against the
// reference, with the grid, beat lines, time labels and legend.
import { inDevicePixels, monoFont, useSurface, type Surface } from "../canvas/surface";
import { beatFractions, timeLabel, type ScopeView } from "../measure/readouts";

export interface OscilloscopeProps {
  wave: Float32Array;
  waveRef: Float32Array;
  windowMs: number;
  beats: number;
  anchored: boolean;
  view: ScopeView;
  zoom: number;
  refActive: boolean;
  hold: boolean;
  // One beat's length; the beat lines fall on its multiples inside the window.
  beatMs?: number;
}

type Pick = (a: number, b: number) => number;
const first: Pick = (a) => a;
const second: Pick = (_, b) => b;
const mid: Pick = (a, b) => (a + b) / 2;
const side: Pick = (a, b) => (a - b) / 2;

function plotBox(width: number, height: number, zoom: number) {
  const left = 8;
  const top = 8;
  const pw = Math.max(1, width - 16);
  const ph = Math.max(1, height - 26);
  return { left, top, pw, ph, bottom: top + ph, cy: top + ph / 2, scale: (ph / 2) * 0.94 * zoom };
}

// The grid, the beat lines and the time labels.
function drawOscilloscopeGrid({ ctx, width, height, palette: p }: Surface, props: OscilloscopeProps): void {
  const { left, top, pw, bottom, cy, scale } = plotBox(width, height, props.zoom);

  ctx.lineWidth = 1;
  ctx.strokeStyle = p.a(p.peri, 0.1);
  ctx.beginPath();
  for (let i = 0; i <= 10; ++i) {
    const x = Math.round(left + (pw * i) / 10) + 0.5;
    ctx.moveTo(x, top);
    ctx.lineTo(x, bottom);
  }
  for (const v of [0.5, -0.5, 1, -1]) {
    const y = Math.round(cy - v * scale) + 0.5;
    if (y < top || y > bottom) continue;
    ctx.moveTo(left, y);
    ctx.lineTo(left + pw, y);
  }
  ctx.stroke();
  ctx.strokeStyle = p.a(p.ink, 0.28);
  ctx.beginPath();
  ctx.moveTo(left, Math.round(cy) + 0.5);
  ctx.lineTo(left + pw, Math.round(cy) + 0.5);
  ctx.stroke();

  ctx.font = monoFont(9.5);
  ctx.textBaseline = "alphabetic";
  if (props.beats > 0) {
    ctx.strokeStyle = p.a(p.peri, 0.35);
    ctx.setLineDash([3, 3]);
    ctx.beginPath();
    for (const f of beatFractions(props.windowMs, props.beats, props.beatMs)) {
      const x = Math.round(left + pw * f) + 0.5;
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = p.a(p.peri, 0.7);
    ctx.textAlign = "left";
    ctx.fillText(props.anchored ? "beat" : "beat (waiting for a full span)", left + 2, bottom - 4);
  }

  ctx.fillStyle = p.inkFaint;
  const labelY = height - 5;
  ctx.textAlign = "left";
  ctx.fillText("0", left, labelY);
  ctx.textAlign = "center";
  ctx.fillText(timeLabel(props.windowMs / 2), left + pw / 2, labelY);
  ctx.textAlign = "right";
  ctx.fillText(timeLabel(props.windowMs), left + pw, labelY);
}

// The grid is drawn with each frame: its few hairlines and labels cost less
// than copying a kept layer of the whole canvas.
export function drawOscilloscope(frame: Surface, props: OscilloscopeProps): void {
  const { ctx, width, height, palette: p } = frame;
  const { left, top, pw, ph, bottom, cy, scale } = plotBox(width, height, props.zoom);
  drawOscilloscopeGrid(frame, props);
  ctx.font = monoFont(9.5);
  ctx.textBaseline = "alphabetic";

  // The traces in device pixels, 1.1 CSS pixels wide; where that is about one
  // device pixel the line is one device pixel, which the canvas draws as a
  // hairline, many times faster than a wider line.
  const r = frame.ratio;
  const lineWidth = 1.1 * r < 1.2 ? 1 : 1.1 * r;
  const trace = (d: CanvasRenderingContext2D, data: Float32Array, pick: Pick, colour: string) => {
    const n = Math.floor(data.length / 2);
    if (n < 2) return;
    d.strokeStyle = colour;
    d.beginPath();
    for (let i = 0; i < n; ++i) {
      const x = (left + (pw * i) / (n - 1)) * r;
      const y = (cy - pick(data[2 * i], data[2 * i + 1]) * scale) * r;
      if (i === 0) d.moveTo(x, y);
      else d.lineTo(x, y);
    }
    d.stroke();
  };
  const refShown = props.refActive && props.waveRef.length >= 4;
  inDevicePixels(frame, (d) => {
    d.beginPath();
    d.rect(left * r, top * r, pw * r, ph * r);
    d.clip();
    d.globalCompositeOperation = "lighter";
    d.lineWidth = lineWidth;
    if (props.view === "lr") {
      trace(d, props.wave, second, p.purple);
      trace(d, props.wave, first, p.peri);
    } else if (props.view === "ms") {
      trace(d, props.wave, side, p.purple);
      trace(d, props.wave, mid, p.peri);
    } else {
      if (refShown) trace(d, props.waveRef, mid, p.ref);
      trace(d, props.wave, mid, p.peri);
    }
  });

  const legend: [string, string][] =
    props.view === "lr"
      ? [["L", p.peri], ["R", p.purple]]
      : props.view === "ms"
        ? [["Mid", p.peri], ["Side", p.purple]]
        : [["Main", p.peri], [props.refActive ? "Ref" : "Ref (none)", p.ref]];
  let x = left + 4;
  ctx.textAlign = "left";
  for (const [name, colour] of legend) {
    ctx.fillStyle = colour;
    ctx.fillRect(x, top + 6, 10, 3);
    ctx.fillStyle = p.inkDim;
    ctx.fillText(name, x + 14, top + 11);
    x += 28 + 6.5 * name.length;
  }
  if (props.hold) {
    ctx.fillStyle = p.a(p.orange, 0.9);
    ctx.textAlign = "right";
    ctx.fillText("HOLD", left + pw - 4, top + 11);
  }
  if (props.zoom !== 1) {
    ctx.fillStyle = p.inkDim;
    ctx.textAlign = "right";
    ctx.fillText(`${props.zoom}x`, left + pw - 4, bottom - 4);
  }
}

export function Oscilloscope(props: OscilloscopeProps) {
  const { wave, waveRef, windowMs, beats, anchored, view, zoom, refActive, hold, beatMs } = props;
  const { canvas } = useSurface((frame) => drawOscilloscope(frame, props), [wave, waveRef, windowMs, beats, anchored, view, zoom, refActive, hold, beatMs], {
    name: "wave",
  });
  return (
    <div className="osc__box">
      <canvas className="osc__canvas" ref={canvas} role="img" aria-label="Waveform" />
    </div>
  );
}
