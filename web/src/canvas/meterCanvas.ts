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

// One level bar's fill: the RMS from the bottom (peri at the foot to purple at
// the top of the scale) and the peak as a 2 px line at its level; levels in
// per cent of the -60..0 dB scale.
export function drawLevelBar({ ctx, width, height, palette: p }: Surface, rmsPercent: number, peakPercent: number): void {
  const rmsTop = height * (1 - rmsPercent / 100);
  if (rmsPercent > 0) {
    const g = ctx.createLinearGradient(0, height, 0, 0);
    g.addColorStop(0, p.peri);
    g.addColorStop(1, p.purple);
    ctx.fillStyle = g;
    ctx.fillRect(0, rmsTop, width, height - rmsTop);
  }
  if (peakPercent > 0) {
    ctx.fillStyle = cssColour("--warn");
    ctx.fillRect(0, height * (1 - peakPercent / 100), width, 2);
  }
}

// A correlation bar from the centre to v (-1..1) of the half width.
export function drawCorrelationFill({ ctx, width, height }: Surface, v: number, colour: string): void {
  if (!(v !== 0) || !Number.isFinite(v)) return;
  const half = width / 2;
  const w = half * Math.max(-1, Math.min(1, v));
  ctx.fillStyle = colour;
  ctx.fillRect(w >= 0 ? half : half + w, 0, Math.abs(w), height);
}

// A figure right-aligned in its box, its baseline 4 px above the bottom.
export function drawFigure({ ctx, width, height }: Surface, text: string, colour: string, px: number): void {
  ctx.fillStyle = colour;
  ctx.font = monoFont(px, "700");
  ctx.textAlign = "right";
  ctx.textBaseline = "alphabetic";
  ctx.fillText(text, width, height - Math.round(px / 4));
}

// A canvas drawn whole on the next animation frame after key changes (and on
// a resize or a theme change), and not at all while key stays the same.
export function useKeyedSurface(key: string, draw: (s: Surface) => void, name?: string): CanvasView {
  const drawn = useRef<{ key: string; w: number; h: number; palette: CanvasPalette | null }>({ key: "", w: 0, h: 0, palette: null });
  return useCanvasView(
    (c) => {
      const { width, height } = elementSize(c);
      const dpr = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
      const w = Math.round(width * dpr);
      const h = Math.round(height * dpr);
      const palette = canvasPalette();
      const last = drawn.current;
      if (last.key === key && last.w === w && last.h === h && last.palette === palette && c.width === w && c.height === h) return;
      const s = prepareSurface(c);
      if (s === null) return;
      draw(s);
      drawn.current = { key, w, h, palette };
    },
    [key],
    { timing: "frame", name },
  );
}
