// Canvas colours from the style tokens (a stand-in until the theme module
// arrives; same shape).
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

export function parseColour(text: string): [number, number, number] {
  const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(text.trim());
  return m === null ? [124, 155, 255] : [Number(m[1]), Number(m[2]), Number(m[3])];
}

export function withAlpha(colour: string, alpha: number): string {
  const [r, g, b] = parseColour(colour);
  return `rgba(${r},${g},${b},${alpha})`;
}

let cached: CanvasPalette | null = null;

export function canvasPalette(): CanvasPalette {
  if (cached !== null) return cached;
  cached = {
    navy: "rgb(25,28,31)",
    navy2: "rgb(26,35,81)",
    ink: "rgb(242,245,247)",
    inkDim: "rgb(184,191,199)",
    inkFaint: "rgb(135,145,156)",
    line: "rgb(122,150,255)",
    peri: "rgb(122,150,255)",
    orange: "rgb(242,107,27)",
    purple: "rgb(210,71,191)",
    ref: "rgb(184,191,199)",
    a: withAlpha,
  };
  return cached;
}
