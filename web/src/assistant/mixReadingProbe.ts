// For the GUI check only: loaded when the editor's test probe asks for it (the
// page's initialisation data carries orvellineProbe), never on the production
// path. The check hands fixtures over and compares the mix reading's results
// in this web view's engine with Node's.
//
// window.orvellineMixReading(fixtures) → the report of every fixture, as one JSON text.
import { mixFixtureReportText } from "./mixFixtureReport";

export function installMixReadingProbe(): void {
  Object.assign(window, { orvellineMixReading: mixFixtureReportText });
}
