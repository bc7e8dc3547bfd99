// Small sources for the mix reading's tests: levels per centre, a stereo
// position per centre, and the fixtures shared with the numpy and app checks.

import { readFileSync, readdirSync } from "node:fs";
import type { MixFixture } from "./mixFixtureReport";
import { noPowerDb, thirdOctaves, type MixSource, type Third } from "./mixLevels";

// Left and right levels that put a third of mid level db at position p
// (-1..1): the amplitudes are db's times (1 - p) and (1 + p).
export function placed(hz: number, db: number, p = 0, s?: number): Third {
  const side = (g: number) => (g > 0 ? db + 20 * Math.log10(g) : noPowerDb);
  const t: Third = { hz, db, l: side(1 - p), r: side(1 + p) };
  if (s !== undefined) t.s = s;
  return t;
}

// A source with every centre at `base` (no power by default) and the given
// levels, all at position p unless a centre names its own.
export function source(
  name: string,
  levels: Record<number, number | [number, number] | undefined>,
  fields: Partial<MixSource> & { p?: number; base?: number } = {},
): MixSource {
  const { p = 0, base = noPowerDb, ...rest } = fields;
  const thirds = thirdOctaves.map((hz) => {
    const v = levels[hz];
    if (Array.isArray(v)) return placed(hz, v[0], v[1]);
    return placed(hz, v ?? base, p);
  });
  return { name, thirds, ...rest };
}

// The same level at every centre from lo to hi (both included).
export function span(lo: number, hi: number, db: number, p?: number): Record<number, number | [number, number]> {
  const out: Record<number, number | [number, number]> = {};
  for (const hz of thirdOctaves) if (hz >= lo && hz <= hi) out[hz] = p === undefined ? db : [db, p];
  return out;
}

export function shifted(s: MixSource, db: number, name = s.name): MixSource {
  return {
    ...s,
    name,
    thirds: s.thirds.map((t) => ({ ...t, db: t.db + db, l: t.l + db, r: t.r + db, ...(t.s !== undefined ? { s: t.s + db } : {}) })),
  };
}

const fixtureFolder = new URL("../../../tests/assistant/fixtures/", import.meta.url);

export function loadFixture(name: string): MixFixture {
  return JSON.parse(readFileSync(new URL(`${name}.json`, fixtureFolder), "utf8")) as MixFixture;
}

export const fixtureNames = (): string[] =>
  readdirSync(fixtureFolder)
    .filter((f) => f.endsWith(".json"))
    .map((f) => f.slice(0, -5))
    .sort();
