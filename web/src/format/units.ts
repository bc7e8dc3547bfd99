// Numbers and units as the page writes them: one place for each unit, the
// sign and the dash that stands for no reading.

// What a reading shows while there is none.
export const noValue = "–";

// A number with the given decimals; a value that rounds to zero reads 0
// ("0.0", never "-0.0").
export function fixed(v: number, digits: number): string {
  const text = v.toFixed(digits);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// A number with its sign: "+1.5", "-1.5"; a value that rounds to zero reads
// "+0.0". The page writes one minus sign everywhere, the hyphen-minus.
export function signed(v: number, digits = 1): string {
  const size = fixed(Math.abs(v), digits);
  return `${v >= 0 || Number(size) === 0 ? "+" : "-"}${size}`;
}

// A level in dB with its floor: "-inf" at or below -99.
export const levelText = (db: number): string => (!(db > -99) ? "-inf" : fixed(db, 1));
export const signedLevel = (db: number): string => (!(db > -99) ? "-inf" : signed(db));

export const formatDecibels = (db: number, digits = 1): string => `${fixed(db, digits)} dB`;
export const signedDecibels = (db: number, digits = 1): string => `${signed(db, digits)} dB`;
export const lufsText = (lufs: number): string => `${fixed(lufs, 1)} LUFS`;
export const luText = (lu: number): string => `${fixed(lu, 1)} LU`;

// Rounds halves to the even neighbour, as the plug-in's own texts do.
function roundHalfEven(x: number): number {
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// A parameter's frequency as the plug-in writes it: "12.5 kHz", "1.25 kHz",
// "440 Hz".
export function formatFrequency(hz: number): string {
  if (hz >= 10000) return `${(hz / 1000).toFixed(1)} kHz`;
  if (hz >= 1000) return `${(hz / 1000).toFixed(2)} kHz`;
  return `${roundHalfEven(hz).toFixed(0)} Hz`;
}

// "<x.x> kHz" from 1000 Hz, else "<n> Hz".
export const hertzText = (hz: number): string => (hz >= 1000 ? `${(hz / 1000).toFixed(1)} kHz` : `${Math.round(hz)} Hz`);

// Where the pointer is on a plot: "12 kHz", "2.5 kHz", "440 Hz".
export const pointedHertz = (hz: number): string =>
  hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 0 : 1)} kHz` : `${Math.round(hz)} Hz`;

// A label's frequency without the unit: "12k", "2.5k", "440".
export const compactHertz = (hz: number): string =>
  hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 0 : 1)}k` : `${Math.round(hz)}`;

// Two significant figures; thousands with at most one decimal and "k".
export function roundedHertz(hz: number): string {
  if (!(hz > 0)) return "0";
  const digits = Math.floor(Math.log10(hz));
  const step = Math.pow(10, digits - 1);
  const r = Math.round(hz / step) * step;
  if (r >= 1000) return `${Math.round(r / 100) / 10}k`;
  return `${Math.round(r)}`;
}
