// The Phase card's stereo scope: left against right, mid up and side across.
import { useRef } from "react";
import { StaticLayer, monoFont, useSurface, type Surface } from "../canvas/surface";

export interface GoniometerProps {
  scope: Float32Array;
}

// The background, circle, axes, diagonals and labels.
function drawGoniometerGrid({ ctx, width, height, palette: p }: Surface): void {
  ctx.fillStyle = p.a(p.navy2, 0.55);
  ctx.fillRect(0, 0, width, height);
  const cx = width / 2;
  const cy = height / 2;
  const r = 0.46 * Math.min(width, height);
  const d = r * Math.SQRT1_2;

  ctx.lineWidth = 1;
  ctx.strokeStyle = p.a(p.peri, 0.22);
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = p.a(p.peri, 0.14);
  ctx.beginPath();
  ctx.moveTo(cx, cy - r);
  ctx.lineTo(cx, cy + r);
  ctx.moveTo(cx - r, cy);
  ctx.lineTo(cx + r, cy);
  ctx.stroke();
  ctx.strokeStyle = p.a(p.peri, 0.1);
  ctx.beginPath();
  ctx.moveTo(cx - d, cy - d);
  ctx.lineTo(cx + d, cy + d);
  ctx.moveTo(cx + d, cy - d);
  ctx.lineTo(cx - d, cy + d);
  ctx.stroke();

  // The labels sit in the margin outside the circle.
  const gap = Math.max(4, (0.5 * Math.min(width, height) - r) / 2);
  ctx.fillStyle = p.a(p.inkDim, 0.7);
  ctx.font = monoFont(9);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText("M", cx, cy - r - gap);
  ctx.fillText("S", cx + r + gap, cy);
  ctx.fillText("L", cx - d - gap, cy - d - gap);
  ctx.fillText("R", cx + d + gap, cy - d - gap);
}

export function drawGoniometer(frame: Surface, scope: Float32Array, grid?: StaticLayer): void {
  const { ctx, width, height, palette: p } = frame;
  if (grid === undefined) drawGoniometerGrid(frame);
  else grid.draw(frame, "", drawGoniometerGrid);
  const cx = width / 2;
  const cy = height / 2;
  const r = 0.46 * Math.min(width, height);
  const n = Math.floor(scope.length / 2);
  if (n < 2) return;
  const k = Math.SQRT1_2 * 0.95 * r;
  ctx.globalCompositeOperation = "lighter";
  ctx.lineWidth = 1.2;
  ctx.strokeStyle = p.a(p.peri, 0.85);
  ctx.beginPath();
  for (let i = 0; i < n; ++i) {
    const L = scope[2 * i];
    const R = scope[2 * i + 1];
    const x = cx + (R - L) * k;
    const y = cy - (L + R) * k;
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
  ctx.globalCompositeOperation = "source-over";
}

export function Goniometer({ scope }: GoniometerProps) {
  const grid = useRef(new StaticLayer());
  const { canvas } = useSurface((frame) => drawGoniometer(frame, scope, grid.current), [scope]);
  return (
    <div className="scope__box">
      <canvas className="scope__canvas" ref={canvas} role="img" aria-label="Goniometer" />
    </div>
  );
}
