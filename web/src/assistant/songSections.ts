// How a song's sections differ over time, from the mix bus's readings taken
// once a second during a pass: loudness, the loudest moment, crest, width and
// bands per section; parts entering and leaving; stretches where nothing
// changes; drops with nothing to land on; the loudness shape of the song.
//
// Surface:
//   SongReading                                   one bus reading of the pass
//   judgeSections(readings, sections, blockBars = 4)  {sections, findings}
// Mean levels here are dB of the mean of the powers.

import {
  dbOfPower,
  finite,
  fixed,
  joinComma,
  mean,
  noPowerDb,
  power,
  rounded,
  sevenBands,
  type BandName,
} from "./mixLevels";

export interface SongReading {
  bar: number;
  lufsMomentary?: number;
  lufsShort?: number;
  crestDb?: number;
  correlation?: number;
  bands?: Partial<Record<BandName, number>>;
  parts?: Record<string, number>;
}

export interface SongSection {
  name: string;
  from: number;
  to: number;
}

export interface SectionSummary {
  name: string;
  bars: string;
  lufs: number;
  loudest_momentary?: number;
  crest_db?: number;
  correlation?: number;
  bands: Record<BandName, number>;
  enters?: string[];
  leaves?: string[];
  static?: string[];
}

interface Clean {
  bar: number;
  momentary?: number;
  short?: number;
  crest?: number;
  correlation?: number;
  bands: Map<string, number>;
  parts: Map<string, number>;
}

function clean(r: SongReading): Clean | undefined {
  const bar = finite(r?.bar);
  if (bar === undefined) return undefined;
  const levels = (o: unknown) => {
    const m = new Map<string, number>();
    if (o && typeof o === "object")
      for (const [k, v] of Object.entries(o as Record<string, unknown>)) {
        const x = finite(v);
        if (x !== undefined) m.set(k, x);
      }
    return m;
  };
  return {
    bar,
    momentary: finite(r.lufsMomentary),
    short: finite(r.lufsShort),
    crest: finite(r.crestDb),
    correlation: finite(r.correlation),
    bands: levels(r.bands),
    parts: levels(r.parts),
  };
}

// dB of the mean of the powers; a missing value counts as no power.
const meanLevel = (values: readonly number[]): number => dbOfPower(mean(values.map(power)));

interface BlockSummary {
  loudness: number;
  bands: Map<string, number>;
  parts: Map<string, number>;
}

function summarise(readings: readonly Clean[]): BlockSummary {
  const bands = new Map<string, number>();
  for (const b of sevenBands) bands.set(b.name, meanLevel(readings.map((r) => r.bands.get(b.name) ?? noPowerDb)));
  const names = new Set<string>();
  for (const r of readings) for (const n of r.parts.keys()) names.add(n);
  const parts = new Map<string, number>();
  for (const n of names) parts.set(n, meanLevel(readings.map((r) => r.parts.get(n) ?? noPowerDb)));
  return { loudness: meanLevel(readings.map((r) => r.short!)), bands, parts };
}

function differ(a: BlockSummary, b: BlockSummary): boolean {
  if (Math.abs(a.loudness - b.loudness) >= 1.5) return true;
  for (const [band, x] of a.bands) {
    const y = b.bands.get(band) ?? noPowerDb;
    if (Math.max(x, y) > -70 && Math.abs(x - y) >= 1.5) return true;
  }
  for (const name of new Set([...a.parts.keys(), ...b.parts.keys()])) {
    const x = a.parts.get(name) ?? noPowerDb;
    const y = b.parts.get(name) ?? noPowerDb;
    if (Math.max(x, y) > -60 && Math.abs(x - y) >= 3) return true;
  }
  return false;
}

const namesDrop = (name: string): boolean => {
  const lower = name.toLowerCase();
  return ["drop", "chorus", "hook"].some((w) => lower.includes(w));
};

export function judgeSections(
  readings: readonly SongReading[],
  sections: readonly SongSection[],
  blockBars = 4,
): { sections: SectionSummary[]; findings: string[] } {
  const all = (Array.isArray(readings) ? readings : []).map(clean).filter((r): r is Clean => r !== undefined);
  const grain = finite(blockBars) !== undefined && blockBars >= 1 ? blockBars : 4;
  const summaries: SectionSummary[] = [];
  const findings: string[] = [];
  let previous: { summary: SectionSummary; present: string[] } | undefined;
  for (const section of Array.isArray(sections) ? sections : []) {
    const from = finite(section?.from);
    const to = finite(section?.to);
    if (from === undefined || to === undefined) continue;
    const name = String(section.name ?? "");
    const mine = all.filter((r) => r.bar >= from && r.bar <= to && r.short !== undefined && r.short > -70);
    if (mine.length === 0) continue;
    const whole = summarise(mine);
    const summary = { name, bars: `${from}-${to}`, lufs: rounded(whole.loudness, 1) } as SectionSummary;
    const momentary = mine.map((r) => r.momentary).filter((x): x is number => x !== undefined);
    if (momentary.length > 0) summary.loudest_momentary = rounded(Math.max(...momentary), 1);
    const crest = mine.map((r) => r.crest).filter((x): x is number => x !== undefined);
    if (crest.length > 0) summary.crest_db = rounded(mean(crest), 1);
    const corr = mine.map((r) => r.correlation).filter((x): x is number => x !== undefined);
    if (corr.length > 0) summary.correlation = rounded(mean(corr), 2);
    summary.bands = {} as SectionSummary["bands"];
    for (const b of sevenBands) summary.bands[b.name] = rounded(whole.bands.get(b.name)!, 1);
    const present = [...whole.parts].filter(([, level]) => level > -60).map(([n]) => n);
    if (previous) {
      const before = previous.present;
      const enters = present.filter((n) => !before.includes(n));
      const leaves = before.filter((n) => !present.includes(n));
      if (enters.length > 0) summary.enters = enters;
      if (leaves.length > 0) summary.leaves = leaves;
    }

    // Runs of blocks that do not differ from the run's first block.
    const blocks: { from: number; to: number; summary: BlockSummary }[] = [];
    for (let start = from; start <= to; start += grain) {
      const end = Math.min(start + grain - 1, to);
      const inBlock = mine.filter((r) => r.bar >= start && r.bar <= end);
      if (inBlock.length > 0) blocks.push({ from: start, to: end, summary: summarise(inBlock) });
    }
    const staticRuns: string[] = [];
    let i = 0;
    while (i < blocks.length) {
      let j = i + 1;
      while (j < blocks.length && !differ(blocks[i].summary, blocks[j].summary)) ++j;
      const first = blocks[i].from;
      const last = blocks[j - 1].to;
      if (last - first + 1 >= 2 * grain) staticRuns.push(`${first}-${last}`);
      i = j;
    }
    if (staticRuns.length > 0) {
      summary.static = staticRuns;
      findings.push(
        `${name}: nothing changes over bars ${joinComma(staticRuns)} (no band, part or loudness moves 1.5 dB). The ear stops hearing it after 8-16 bars: bring a part in or out, move a filter or a send, add a fill every 4 or 8 bars.`,
      );
    }

    if (previous && namesDrop(name)) {
      const prev = previous.summary;
      const rise = summary.lufs - prev.lufs;
      if (rise < 1)
        findings.push(
          `${name} is only ${fixed(rise, 1)} LU louder than ${prev.name} before it (${fixed(summary.lufs, 1)} against ${fixed(prev.lufs, 1)} LUFS): the drop has nothing to land on. Pull ${prev.name} down or thin it (high-pass, fewer parts), or dip the bar before the drop.`,
        );
      const lastBar = all.filter((r) => r.bar === from - 1 && r.short !== undefined && r.short > -70);
      const lastMomentary = lastBar.map((r) => r.momentary).filter((x): x is number => x !== undefined);
      if (lastMomentary.length > 0 && meanLevel(lastMomentary) > prev.lufs - 1)
        findings.push(
          `No dip before ${name}: the last bar of ${prev.name} is as loud as the rest of it. A beat of space (cut, a filter sweep down, a reverse) makes the drop hit harder.`,
        );
      const gain = summary.bands.sub - prev.bands.sub;
      if (gain < 2 && summary.bands.sub > -60)
        findings.push(
          `${name} brings little more sub than ${prev.name} (${fixed(gain, 1)} dB): hold the sub back in the build so the drop has weight to add.`,
        );
    }
    summaries.push(summary);
    previous = { summary, present };
  }
  if (summaries.length >= 2) {
    let loudest = summaries[0];
    let quietest = summaries[0];
    for (const s of summaries) {
      if (s.lufs > loudest.lufs) loudest = s;
      if (s.lufs < quietest.lufs) quietest = s;
    }
    const span = loudest.lufs - quietest.lufs;
    findings.unshift(
      span < 3
        ? `The sections sit within ${fixed(span, 1)} LU of each other (loudest ${loudest.name}, quietest ${quietest.name}): the song has no loudness shape. Let the breaks and builds fall 4-8 LU under the drops.`
        : `Loudness shape: ${quietest.name} ${fixed(quietest.lufs, 1)} LUFS up to ${loudest.name} ${fixed(loudest.lufs, 1)} LUFS (${fixed(span, 1)} LU).`,
    );
  }
  return { sections: summaries, findings };
}
