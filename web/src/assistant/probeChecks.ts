// The assistant's checks for the GUI and browser tests, in one lazily loaded
// chunk (assets/probe.js) that the page imports only under the editor's test
// probe: a turn (turnProbe) and the mix reading of fixtures (mixReadingProbe).
export { installTurnProbe } from "./turnProbe";
export { installMixReadingProbe } from "./mixReadingProbe";
