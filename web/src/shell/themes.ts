// The page's themes: which one shows, putting it on the root element, and the
// theme's colours for canvas views (which cannot read style tokens).
import { readStored, storageKeys, writeStored } from "./shell";

export const themes = [
  { id: "gunmetal", label: "Gunmetal" },
  { id: "flat-blue", label: "Flat Blue" },
  { id: "flat-slate", label: "Flat Slate" },
  { id: "flat-steel", label: "Flat Steel" },
  { id: "vornlabs", label: "VornLabs" },
  { id: "trek-warp", label: "Trek Warp" },
  { id: "aqua", label: "Aqua" },
  { id: "tunnel-drive", label: "Tunnel Drive" },
  { id: "webber", label: "Webber" },
  { id: "illustration", label: "Illustration" },
  { id: "graphic-design", label: "Graphic Design" },
  { id: "ember", label: "Ember" },
  { id: "rose", label: "Rose" },
  { id: "amethyst", label: "Amethyst" },
  { id: "verdant", label: "Verdant" },
  { id: "so", label: "So Vorn" },
  { id: "oat-flat-white", label: "Oat Flat White" },
] as const;

export type ThemeId = (typeof themes)[number]["id"];
export const defaultTheme: ThemeId = "gunmetal";

export const isThemeId = (v: unknown): v is ThemeId => themes.some((t) => t.id === v);

// The address's theme key first, then the stored one, then gunmetal.
export function chooseTheme(queryTheme: string | null, stored: string | null): ThemeId {
  if (isThemeId(queryTheme)) return queryTheme;
  if (isThemeId(stored)) return stored;
  return defaultTheme;
}

export function loadTheme(search: string = typeof window === "undefined" ? "" : window.location.search): ThemeId {
  return chooseTheme(new URLSearchParams(search).get("theme"), readStored(storageKeys.theme));
}

export interface CanvasPalette {
  navy: string;
  navy2: string;
  ink: string;
  inkDim: string;
  inkFaint: string;
  line: string;
  peri: string;
  orange: string;
  purple: string;
  ref: string;
  a: (colour: string, alpha: number) => string;
}

let cached: CanvasPalette | null = null;
const paletteListeners = new Set<() => void>();

// Calls fn after every theme change, so canvas views can redraw.
export function onPaletteChange(fn: () => void): () => void {
  paletteListeners.add(fn);
  return () => {
    paletteListeners.delete(fn);
  };
}

export function applyTheme(id: ThemeId): void {
  const root = document.documentElement;
  for (const t of themes) root.classList.remove(`theme-${t.id}`);
  if (id !== "vornlabs") root.classList.add(`theme-${id}`);
  writeStored(storageKeys.theme, id);
  cached = null;
  for (const fn of [...paletteListeners]) fn();
}

const fallbackRgb: [number, number, number] = [124, 155, 255];

// A computed colour as three bytes: rgb(...) and rgba(...) give their first
// three numbers, a six-digit hex text (with or without "#") its bytes;
// anything else the fallback.
export function parseColour(text: string): [number, number, number] {
  const t = text.trim();
  const fn = /^rgba?\(\s*([-+\d.eE]+)[\s,]+([-+\d.eE]+)[\s,]+([-+\d.eE]+)/.exec(t);
  if (fn !== null) {
    const v = [fn[1], fn[2], fn[3]].map(Number);
    if (v.every(Number.isFinite)) return [v[0], v[1], v[2]];
    return fallbackRgb;
  }
  const hex = /^#?([0-9a-fA-F]{6})$/.exec(t);
  if (hex !== null) {
    const n = Number.parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  return fallbackRgb;
}

export const rgbText = ([r, g, b]: [number, number, number]): string => `rgb(${r},${g},${b})`;

// "rgb(r,g,b)" with an alpha: "rgba(r,g,b,alpha)". Canvas views ask for the
// same few colours on every frame, so the texts are kept.
const alphaTexts = new Map<string, string>();
export function withAlpha(colour: string, alpha: number): string {
  const key = `${colour}/${alpha}`;
  const known = alphaTexts.get(key);
  if (known !== undefined) return known;
  const [r, g, b] = parseColour(colour);
  const text = `rgba(${r},${g},${b},${alpha})`;
  if (alphaTexts.size > 512) alphaTexts.clear();
  alphaTexts.set(key, text);
  return text;
}

const paletteTokens = {
  navy: "--navy",
  navy2: "--navy-2",
  ink: "--ink",
  inkDim: "--ink-dim",
  inkFaint: "--ink-faint",
  line: "--line-solid",
  peri: "--peri",
  orange: "--warn",
  purple: "--purple",
  ref: "--ref",
} as const;

export function canvasPalette(): CanvasPalette {
  if (cached !== null) return cached;
  const probe = document.createElement("div");
  probe.style.display = "none";
  document.body.appendChild(probe);
  const colours = {} as Record<keyof typeof paletteTokens, string>;
  for (const [name, token] of Object.entries(paletteTokens) as [keyof typeof paletteTokens, string][]) {
    probe.style.color = "";
    probe.style.color = `var(${token})`;
    colours[name] = rgbText(parseColour(getComputedStyle(probe).color));
  }
  probe.remove();
  cached = { ...colours, a: withAlpha };
  return cached;
}
