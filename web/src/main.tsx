import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { clashGridsComputed } from "./clash";
import "./index.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Figures a benchmark or a debugging session can read from the page.
Object.assign(window, { orvellinePageStats: { clashGrids: clashGridsComputed } });
