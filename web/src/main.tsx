import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { pageTooltipsWanted, startPageTooltips } from "./controls/tooltips";
import { initialisationValue } from "./backend/bridge";
import { clashGridsComputed } from "./measure/clash";
import "./index.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// The page draws the tooltips where the web view's own do not show.
if (pageTooltipsWanted(navigator.userAgent, window.orvellinePageTooltips === true)) startPageTooltips();

// Figures a benchmark or a debugging session can read from the page.
Object.assign(window, { orvellinePageStats: { clashGrids: clashGridsComputed } });

// The assistant's checks (a turn, the mix reading of fixtures), only when the
// editor's test probe asks for them.
if (initialisationValue("orvellineProbe") === true)
  void import("./assistant/probeChecks").then((m) => {
    m.installTurnProbe();
    m.installMixReadingProbe();
  });
