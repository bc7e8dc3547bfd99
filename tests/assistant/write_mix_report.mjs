// Writes the mix reading's report of each fixture file named on the command
// line, as one JSON text, to the last argument.
//
//   node tests/assistant/write_mix_report.mjs <fixture.json>... <out.json>
import { readFileSync, writeFileSync } from "node:fs";
import { withMixModules } from "./mix_modules.mjs";

const args = process.argv.slice(2);
const out = args.pop();
if (!out || args.length === 0) {
  console.error("usage: write_mix_report.mjs <fixture.json>... <out.json>");
  process.exit(2);
}
const fixtures = args.map((file) => JSON.parse(readFileSync(file, "utf8")));
await withMixModules(async (load) => {
  const { mixFixtureReportText } = await load("mixFixtureReport");
  writeFileSync(out, mixFixtureReportText(fixtures));
});
