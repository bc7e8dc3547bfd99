// Writes the mix reading's report of each fixture file named on the command
// line, as one JSON list, to the last argument (run with web/'s vite-node).
import { readFileSync, writeFileSync } from "node:fs";
import { mixFixtureReportText, type MixFixture } from "../src/assistant/mixFixtureReport";

const args = process.argv.slice(2);
const out = args.pop();
if (!out || args.length === 0) {
  console.error("usage: write_mix_report.ts <fixture.json>... <out.json>");
  process.exit(2);
}
const fixtures = args.map((file) => JSON.parse(readFileSync(file, "utf8")) as MixFixture);
writeFileSync(out, mixFixtureReportText(fixtures));
