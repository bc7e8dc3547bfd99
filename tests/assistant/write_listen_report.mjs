// Reads snapshot files and clash edges the way the listening tools do and
// writes what they make of them, as one JSON text, to the last argument:
// per snapshot file the third octaves of snapshotSource (and its crest and
// true peak), per clash [lo_hz, hi_hz] mix_fix's bell.
//
//   node tests/assistant/write_listen_report.mjs <folder> <clashes.json> <out.json>
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { withMixModules } from "./mix_modules.mjs";

const [folder, clashes, out] = process.argv.slice(2);
if (!folder || !clashes || !out) {
  console.error("usage: write_listen_report.mjs <folder> <clashes.json> <out.json>");
  process.exit(2);
}
await withMixModules(async (load) => {
  const { snapshotOf, snapshotSource } = await load("listenAccess");
  const { cutPlan } = await load("measuringTools");
  const snapshots = {};
  for (const file of readdirSync(folder).filter((f) => f.endsWith(".json")).sort()) {
    const s = snapshotOf(file, JSON.parse(readFileSync(path.join(folder, file), "utf8")));
    snapshots[file] = s === null ? null : snapshotSource(s);
  }
  const bells = JSON.parse(readFileSync(clashes, "utf8")).map(([lo, hi]) => cutPlan(lo ?? undefined, hi ?? undefined));
  writeFileSync(out, JSON.stringify({ snapshots, bells }));
});
