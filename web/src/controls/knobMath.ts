// The knob's geometry and gestures as plain functions.

export const clampNorm = (x: number): number => (Number.isNaN(x) ? 0 : x < 0 ? 0 : x > 1 ? 1 : x);

// Pixels of vertical drag for the full range; Shift gives fine control.
export const dragPixels = (shift: boolean): number => (shift ? 1200 : 220);

export function dragNorm(startNorm: number, startY: number, y: number, shift: boolean): number {
  return clampNorm(startNorm + (startY - y) / dragPixels(shift));
}

// A wheel turned up (negative delta) raises the value.
export function wheelNorm(norm: number, deltaY: number, shift: boolean): number {
  if (deltaY === 0) return clampNorm(norm);
  const step = shift ? 0.002 : 0.01;
  return clampNorm(norm + (deltaY < 0 ? step : -step));
}

// The norm a key gives, or null when the knob leaves the key alone.
export function keyNorm(key: string, norm: number, shift: boolean, defaultNorm?: number): number | null {
  const fine = shift ? 0.001 : 0.01;
  switch (key) {
    case "ArrowUp":
    case "ArrowRight":
      return clampNorm(norm + fine);
    case "ArrowDown":
    case "ArrowLeft":
      return clampNorm(norm - fine);
    case "PageUp":
      return clampNorm(norm + 0.1);
    case "PageDown":
      return clampNorm(norm - 0.1);
    case "Home":
      return 0;
    case "End":
      return 1;
    case "Backspace":
    case "Delete":
      return defaultNorm === undefined ? null : clampNorm(defaultNorm);
    default:
      return null;
  }
}

// Angles in degrees from 12 o'clock, clockwise.
export function knobPoint(c: number, angle: number, radius: number): [number, number] {
  const t = ((angle - 90) * Math.PI) / 180;
  return [c + radius * Math.cos(t), c + radius * Math.sin(t)];
}

export const knobAngle = (norm: number): number => -135 + 270 * clampNorm(norm);

const fmt = (v: number): string => (Math.abs(v) < 1e-9 ? "0" : String(Math.round(v * 1000) / 1000));

// An SVG arc at radius r from one angle to the other, drawn from the smaller
// to the larger; null when they are less than 0.01 degrees apart.
export function arcPath(c: number, r: number, from: number, to: number): string | null {
  const a0 = Math.min(from, to);
  const a1 = Math.max(from, to);
  if (a1 - a0 < 0.01) return null;
  const [x0, y0] = knobPoint(c, a0, r);
  const [x1, y1] = knobPoint(c, a1, r);
  const large = a1 - a0 > 180 ? 1 : 0;
  return `M ${fmt(x0)} ${fmt(y0)} A ${fmt(r)} ${fmt(r)} 0 ${large} 1 ${fmt(x1)} ${fmt(y1)}`;
}

export interface KnobGeometry {
  c: number;
  r: number;
  track: string;
  value: string | null;
  pointer: [[number, number], [number, number]];
}

export function knobGeometry(size: number, norm: number, bipolar: boolean): KnobGeometry {
  const c = size / 2;
  const r = size / 2 - 5;
  const theta = knobAngle(norm);
  return {
    c,
    r,
    track: arcPath(c, r, -135, 135) ?? "",
    value: arcPath(c, r, bipolar ? 0 : -135, theta),
    pointer: [knobPoint(c, theta, r - 16), knobPoint(c, theta, r - 7)],
  };
}
