// Drawing for the small meters that move with every meters frame (level bars,
// correlation bars and figures). Each sits on its own small canvas and is
// drawn again only when what it shows changed, so a new frame repaints those
// few pixels and no part of the page's layout.
import { useRef } from "react";
import { elementSize } from "../controls/elementSize";
import { canvasPalette, onPaletteChange, parseColour, rgbText, type CanvasPalette } from "../shell/themes";
import { monoFont, prepareSurface, useCanvasView, type CanvasView, type Surface } from "./surface";

// The colour a CSS custom property stands for in the current theme, as rgb().
const colours = new Map<string, string>();
if (typeof window !== "undefined") onPaletteChange(() => colours.clear());

export function cssColour(token: string): string {
  const known = colours.get(token);
  if (known !== undefined) return known;
  const probe = document.createElement("div");
  probe.style.display = "none";
  probe.style.color = `var(${token})`;
  document.body.appendChild(probe);
  const colour = rgbText(parseColour(getComputedStyle(probe).color));
  probe.remove();
  colours.set(token, colour);
  return colour;
}

// The level bars' canvas: two bars of barWidth with gap between them, each
// a rounded track with the RMS fill from the bottom (peri at the foot to
// purple at the top of the scale) and the peak as a 2 px line at its level;
// levels in per cent of the -60..0 dB scale. Only the rows from y0 to y1
// (CSS pixels) are drawn, so a level that moves a little repaints a strip.
export interface LevelBars {
  rms: [number, number];
  peak: [number, number];
}

export const levelBarWidth = 14;
export const levelBarGap = 6;

export function drawLevelBars(s: Surface, bars: LevelBars, y0: number, y1: number): void {
  const { ctx, height, palette: p } = s;
  const top = Math.max(0, y0);
  const bottom = Math.min(height, y1);
  if (!(bottom > top)) return;
  ctx.clearRect(0, top, s.width, bottom - top);
  const g = ctx.createLinearGradient(0, height, 0, 0);
  g.addColorStop(0, p.peri);
  g.addColorStop(1, p.purple);
  for (let i = 0; i < 2; ++i) {
    const x = i * (levelBarWidth + levelBarGap);
    ctx.save();
    ctx.beginPath();
    ctx.roundRect(x, 0, levelBarWidth, height, levelBarWidth / 2);
    ctx.clip();
    ctx.fillStyle = p.a(p.peri, 0.1);
    ctx.fillRect(x, top, levelBarWidth, bottom - top);
    const rmsTop = Math.max(top, levelY(height, bars.rms[i]));
    if (bars.rms[i] > 0 && bottom > rmsTop) {
      ctx.fillStyle = g;
      ctx.fillRect(x, rmsTop, levelBarWidth, bottom - rmsTop);
    }
    if (bars.peak[i] > 0) {
      const py = levelY(height, bars.peak[i]);
      const a = Math.max(top, py);
      const b = Math.min(bottom, py + 2);
      if (b > a) {
        ctx.fillStyle = cssColour("--warn");
        ctx.fillRect(x, a, levelBarWidth, b - a);
      }
    }
    ctx.restore();
  }
}

export const levelY = (height: number, percent: number): number => height * (1 - percent / 100);

// The rows (CSS pixels) that differ between two drawings of the bars.
export function levelRowsChanged(height: number, a: LevelBars, b: LevelBars): [number, number] | null {
  let y0 = Infinity;
  let y1 = -Infinity;
  const span = (p: number, q: number, extra: number) => {
    if (p === q) return;
    const ya = levelY(height, p);
    const yb = levelY(height, q);
    y0 = Math.min(y0, ya, yb);
    y1 = Math.max(y1, ya + extra, yb + extra);
  };
  for (let i = 0; i < 2; ++i) {
    span(a.rms[i], b.rms[i], 0);
    span(a.peak[i], b.peak[i], 2);
  }
  return y1 >= y0 ? [Math.floor(y0) - 1, Math.ceil(y1) + 1] : null;
}

// A correlation meter's canvas: its figure right-aligned in the top
// figureHeight, and under it (after a gap) the track: a rounded bar with a
// fill from the centre to v (-1..1) of the half width and the centre line.
export const figureHeight = 20;
export const trackHeight = 12;
export const trackGap = 4;

export function drawCorrelation(s: Surface, text: string, v: number, colour: string): void {
  const { ctx, width, palette: p } = s;
  drawFigure({ ...s, height: figureHeight }, text, colour, 16);
  const y = figureHeight + trackGap;
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(0, y, width, trackHeight, trackHeight / 2);
  ctx.clip();
  ctx.fillStyle = p.a(p.peri, 0.1);
  ctx.fillRect(0, y, width, trackHeight);
  const half = width / 2;
  if (v !== 0 && Number.isFinite(v)) {
    const w = half * Math.max(-1, Math.min(1, v));
    ctx.fillStyle = colour;
    ctx.fillRect(w >= 0 ? half : half + w, y, Math.abs(w), trackHeight);
  }
  ctx.fillStyle = p.inkFaint;
  ctx.fillRect(Math.round(half * s.ratio) / s.ratio, y, 1, trackHeight);
  ctx.restore();
}

// A figure right-aligned in its box, its baseline a quarter of the font's
// size above the bottom.
export function drawFigure({ ctx, width, height }: Surface, text: string, colour: string, px: number, weight = "700"): void {
  ctx.fillStyle = colour;
  ctx.font = monoFont(px, weight);
  ctx.textAlign = "right";
  ctx.textBaseline = "alphabetic";
  ctx.fillText(text, width, height - Math.round(px / 4));
}

// What a canvas last showed: its backing store's size and the palette, and
// what was drawn.
interface Shown<T> {
  w: number;
  h: number;
  palette: CanvasPalette | null;
  what: T | null;
}

// A canvas drawn on the next animation frame after key changes (and on a
// resize or a theme change), and not at all while key stays the same. draw
// gets the canvas uncleared and what it last drew there (null: the canvas is
// new, resized or in a new theme, and cleared); a drawing that changes only
// a part of the canvas repaints only that part.
export function useKeyedCanvas<T>(key: string, what: T, draw: (s: Surface, what: T, last: T | null) => void, name?: string): CanvasView {
  const shown = useRef<Shown<T> & { key: string }>({ w: 0, h: 0, palette: null, what: null, key: "" });
  return useCanvasView(
    (c) => {
      const { width, height } = elementSize(c);
      const dpr = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
      const w = Math.max(1, Math.round(width * dpr));
      const h = Math.max(1, Math.round(height * dpr));
      const palette = canvasPalette();
      const last = shown.current;
      const same = last.what !== null && last.w === w && last.h === h && last.palette === palette && c.width === w && c.height === h;
      if (same && last.key === key) return;
      const s = prepareSurface(c, !same);
      if (s === null) return;
      draw(s, what, same ? last.what : null);
      shown.current = { w, h, palette, what, key };
    },
    [key],
    { timing: "frame", name },
  );
}
