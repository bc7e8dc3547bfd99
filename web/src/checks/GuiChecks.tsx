// What the GUI checks read and drive, loaded only when a check asks for it
// (the editor's probe, a browser test): hidden elements with the version, the
// plug-in's info reply, the output gain through its relay, what the meters
// and spectrum stores have received, a key capture of 2 s, the relays a tab
// opened later binds, and the assistant's Live line.
import { useEffect, useState } from "react";
import { useComboRelay, useSliderRelay, useToggleRelay } from "../backend/bridge";
import { startKeyCapture } from "../backend/feeds";
import type { MetersEvent, SpectrumEvent } from "../backend/records";
import { metersStore, spectrumStore, type ValueStore } from "../backend/stores";
import { formatDecibels } from "../format/units";
import { useLiveLine } from "../state/liveLink";
import { usePageInfo } from "../state/pageInfo";
import { useWorkspace } from "../state/workspace";

// A store's status: the events it has received and a summary of the newest,
// read twice a second.
function useStoreStatus<T>(store: ValueStore<T>, describe: (value: T, frames: number) => object): string {
  const [status, setStatus] = useState("");
  useEffect(() => {
    let frames = 0;
    const leave = store.subscribe(() => ++frames);
    const show = () => setStatus(JSON.stringify(describe(store.get(), frames)));
    show();
    const timer = setInterval(show, 500);
    return () => {
      leave();
      clearInterval(timer);
    };
    // describe is a module-level function: the store alone decides.
  }, [store]);
  return status;
}

// Where an element sits on the page.
function placeOf(selector: string): number[] | null {
  const el = document.querySelector(selector);
  if (el === null) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
}

// The newest meters frame's figures, the page's background and where its
// canvas views and the Phase tab sit.
const meterStatus = (m: MetersEvent, frames: number) => ({
  frames,
  hostMs: m.hostMs,
  spectrumMs: m.hostBreakdown.spectrum,
  scope: m.scope.length,
  wave: m.wave.length,
  refSource: m.refSource,
  refPeer: m.refPeer,
  sigNum: m.transport.sigNum,
  waveMs: m.waveMs,
  background: getComputedStyle(document.body).backgroundColor,
  waveCanvas: placeOf(".osc__canvas"),
  scopeCanvas: placeOf(".scope__canvas"),
  phaseTab: placeOf("#ovl-tab-phase"),
});

// ...with the Spectrum pane's legend info and where the two plots sit.
const spectrumStatus = (s: SpectrumEvent | null, frames: number) => ({
  frames,
  bins: s?.bins ?? 0,
  avg: s?.avg.length ?? 0,
  spaceL: s?.spaceL?.length ?? 0,
  key: s ? { capturing: s.key.capturing, progress: s.key.progress, valid: s.key.valid, index: s.key.index } : null,
  legend: document.querySelector(".pane--spectrum .plotkey__info")?.textContent ?? null,
  spectrumCanvas: placeOf(".spec__canvas"),
  spaceCanvas: placeOf(".space__canvas"),
});

function PluginCheck() {
  const { version, text } = usePageInfo();
  const gain = useSliderRelay("output.gain", "lin", { start: -24, end: 24, value: 0 });
  const meters = useStoreStatus(metersStore, meterStatus);
  const spectrum = useStoreStatus(spectrumStore, spectrumStatus);
  return (
    <div className="app__check" hidden>
      <span id="orv-version">{version === "dev" ? "preview" : `v${version}`}</span>
      <span id="orv-info">{text}</span>
      <span id="orv-meters">{meters}</span>
      <span id="orv-spectrum">{spectrum}</span>
      <button id="orv-key-capture" type="button" onClick={() => void startKeyCapture(2)} />
      <input
        id="orv-output-gain-input"
        type="range"
        min={0}
        max={1}
        step={0.001}
        value={gain.norm}
        onChange={(e) => gain.setNorm(Number(e.currentTarget.value))}
        onPointerDown={gain.dragStart}
        onPointerUp={gain.dragEnd}
      />
      <output id="orv-output-gain">{formatDecibels(gain.value)}</output>
    </div>
  );
}

// The relays a tab opened later binds, bound with the Bands card: each must
// show the plug-in's current value at once, not its fallback.
function LateRelayCheck() {
  const gain = useSliderRelay("output.gain", "lin", { start: -24, end: 24, value: -99 });
  const match = useToggleRelay("levelmatch", false);
  const simulate = useComboRelay("simulate", ["(fallback)"], 0);
  return (
    <div className="app__check" hidden>
      <output id="orv-late-gain">{formatDecibels(gain.value)}</output>
      <output id="orv-late-match">{String(match.value)}</output>
      <output id="orv-late-simulate">{simulate.choices[simulate.index] ?? ""}</output>
    </div>
  );
}

// The Live line the assistant is given.
function LiveLineCheck() {
  const line = useLiveLine();
  return (
    <div className="app__check" hidden>
      <span id="orv-live-line">{line}</span>
    </div>
  );
}

export default function GuiChecks() {
  const { layout, tab } = useWorkspace();
  return (
    <>
      <PluginCheck />
      {(layout !== "tabs" || tab === "bands") && <LateRelayCheck />}
      <LiveLineCheck />
    </>
  );
}
