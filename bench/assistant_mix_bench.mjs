// The assistant's mix check and collision search for 24 sources (a full set
// of instances), time per call, beside a plain JSON round trip of the same
// sources in the same run (what reading them from the instances' files costs
// at the least). Run by hand:
//
//   node bench/assistant_mix_bench.mjs [seconds per measure]
//
// The sources are the band fixture's parts, copied under new names with
// their levels moved a little, so the 24 overlap as a dense mix does.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { withMixModules } from "../tests/assistant/mix_modules.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const seconds = Number(process.argv[2] ?? 2);
const band = JSON.parse(readFileSync(path.join(here, "../tests/assistant/fixtures/band.json"), "utf8"));

const sources = [];
for (let i = 0; sources.length < 24; ++i) {
  const s = band.sources[i % band.sources.length];
  const round = Math.floor(i / band.sources.length);
  if (round > 0 && s.bus) continue;
  const move = round * 1.5;
  sources.push({
    ...s,
    name: round === 0 ? s.name : `${s.name} ${round + 1}`,
    thirds: s.thirds.map((t, k) => ({ ...t, db: t.db - move + ((k * 7 + round) % 5) * 0.3, l: t.l - move, r: t.r - move + round * 0.4 })),
  });
}

function measure(name, fn) {
  for (let i = 0; i < 20; ++i) fn(); // warm up
  let calls = 0;
  const start = performance.now();
  let now = start;
  while (now - start < seconds * 1000) {
    for (let i = 0; i < 10; ++i) fn();
    calls += 10;
    now = performance.now();
  }
  const ms = (now - start) / calls;
  console.log(`${name.padEnd(28)} ${ms.toFixed(3)} ms per call (${calls} calls)`);
  return ms;
}

await withMixModules(async (load) => {
  const { mixCheck } = await load("mixCheck");
  const { findCollisions } = await load("collisions");
  const text = JSON.stringify(sources);
  console.log(`${sources.length} sources, ${text.length} characters of JSON`);
  const json = measure("JSON round trip", () => JSON.parse(JSON.stringify(sources)));
  const check = measure("mixCheck", () => mixCheck(sources, { heroes: ["Vocal"] }));
  const collisions = measure("findCollisions", () => findCollisions(sources));
  console.log(`mixCheck / JSON round trip: ${(check / json).toFixed(1)}`);
  console.log(`findCollisions / JSON round trip: ${(collisions / json).toFixed(1)}`);
  console.log(`collisions found: ${findCollisions(sources).length}, issues: ${mixCheck(sources).issues.length}`);
});
