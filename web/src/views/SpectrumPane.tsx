// The Spectrum pane: its settings row, the main tool bar, the peer chips, the
// legend, the view and its verdict lines.
import { useCallback, useMemo } from "react";
import {
  avgChoices,
  blockChoices,
  channelChoices,
  peakChoices,
  rangeChoices,
  refreshChoices,
  scaleChoices,
  slopeChoices,
  smoothChoices,
} from "../measure/analyserSettings";
import { traceLine } from "../backend/backend";
import { useComboRelay, useSliderRelay } from "../backend/bridge";
import { PanelInfo } from "../controls/PanelInfo";
import { Segmented } from "../controls/Segmented";
import { Toggle } from "../controls/Toggle";
import type { PeerEntry } from "../backend/records";
import { metersStore, spectrumStore, useHeldFrame, useStoreSelector } from "../backend/stores";
import { isSilent } from "../measure/readouts";
import { PlotKey, PlotVerdicts, usePlotKeyState } from "./PlotKey";
import { SpectrumView } from "./SpectrumView";
import type { AnalyserPanes } from "../state/analyserPanes";

export interface SpectrumPaneProps {
  panes: AnalyserPanes;
  self: { name: string; colour: string } | null;
  peers: readonly PeerEntry[];
  overlays: readonly string[];
  onOverlays: (names: string[]) => void;
  snapshotColour: (name: string) => string;
  hold: boolean;
  focused: boolean;
  onFocus: (on: boolean) => void;
}

const bandModes = ["Off", "Solo", "Boost", "Cut", "Notch"];

// The band being swept, while the band filter is on.
export function useSweptBand(): { hz: number; q: number } | null {
  const mode = useComboRelay("band.mode", bandModes);
  const freq = useSliderRelay("band.freq", "log", { start: 20, end: 20000, value: 1000 });
  const q = useSliderRelay("band.q", "log", { start: 0.3, end: 20, value: 2 });
  return useMemo(() => (mode.index > 0 ? { hz: freq.value, q: q.value } : null), [mode.index, freq.value, q.value]);
}

function Labelled({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="hbar__group">
      <span className="hbar__label">{label}</span>
      {children}
    </div>
  );
}

export function SpectrumPane({ panes, self, peers, overlays, onOverlays, snapshotColour, hold, focused, onFocus }: SpectrumPaneProps) {
  const { spec, setSpec, hiddenPeers, setHiddenPeers, ghost, setGhost, showMain, setShowMain } = panes;
  const [key, setKey] = usePlotKeyState();
  const band = useSweptBand();
  const heldFrame = useHeldFrame(hold);
  const silent = useStoreSelector(metersStore, (m) => isSilent(m.rmsL, m.rmsR));

  const freeze = useCallback(() => {
    if (ghost !== null) {
      setGhost(null);
      return;
    }
    const avg = spectrumStore.get()?.avg;
    if (avg === undefined || avg.length === 0) return;
    setGhost(Float32Array.from(avg));
    traceLine("before captured");
  }, [ghost, setGhost]);

  const togglePeer = (name: string) => {
    const next = new Set(hiddenPeers);
    if (next.has(name)) next.delete(name);
    else next.add(name);
    setHiddenPeers(next);
  };
  const anyHidden = peers.some((p) => hiddenPeers.has(p.name));
  const selfName = self !== null && self.name !== "" ? self.name : "Main";
  const selfColour = self !== null && self.colour !== "" ? self.colour : "#7c9bff";

  return (
    <div className="pane pane--spectrum spec">
      {panes.settingsOpen && (
        <div className="hbar-row">
          <div className="hbar spec__settings" role="toolbar" aria-label="Spectrum settings">
            <Labelled label="Block">
              <Segmented
                label="Block"
                options={blockChoices.map(String)}
                index={blockChoices.indexOf(spec.block as (typeof blockChoices)[number])}
                onChange={(i) => setSpec({ block: blockChoices[i] })}
              />
            </Labelled>
            <Labelled label="Ch">
              <Segmented label="Channel" options={channelChoices} index={spec.channel} onChange={(i) => setSpec({ channel: i })} />
            </Labelled>
            <Labelled label="Refresh">
              <Segmented
                label="Refresh"
                options={refreshChoices.map((n) => `${n}ms`)}
                index={refreshChoices.indexOf(spec.refreshMs as (typeof refreshChoices)[number])}
                onChange={(i) => setSpec({ refreshMs: refreshChoices[i] })}
              />
            </Labelled>
            <Labelled label="Avg">
              <Segmented label="Averaging" options={avgChoices} index={spec.avg} onChange={(i) => setSpec({ avg: i })} />
            </Labelled>
            <Labelled label="Peak">
              <Segmented label="Peak" options={peakChoices} index={spec.peak} onChange={(i) => setSpec({ peak: i })} />
            </Labelled>
          </div>
        </div>
      )}
      <div className="hbar-row">
        <div className="hbar" role="toolbar" aria-label="Spectrum">
          <PanelInfo id="spectrum" />
          <span className="hbar__title">Spectrum</span>
          {panes.settingsOpen && (
            <>
              <Labelled label="Slope">
                <Segmented label="Slope" options={slopeChoices} index={spec.slope} onChange={(i) => setSpec({ slope: i })} />
              </Labelled>
              <Labelled label="Smooth">
                <Segmented label="Smoothing" options={smoothChoices} index={spec.smooth} onChange={(i) => setSpec({ smooth: i })} />
              </Labelled>
              <Labelled label="Scale">
                <Segmented
                  label="Scale"
                  options={scaleChoices.map((c) => c.label)}
                  index={scaleChoices.findIndex((c) => c.id === spec.scale)}
                  onChange={(i) => setSpec({ scale: scaleChoices[i].id })}
                />
              </Labelled>
            </>
          )}
          <Labelled label="Range">
            <Segmented
              label="Range"
              options={rangeChoices.map(String)}
              index={rangeChoices.indexOf(spec.rangeDb as (typeof rangeChoices)[number])}
              onChange={(i) => setSpec({ rangeDb: rangeChoices[i] })}
            />
          </Labelled>
          <Toggle label="Auto" value={spec.auto} onChange={(v) => setSpec({ auto: v })} title="Follow the level of what plays" />
          <Toggle label="Settings" value={panes.settingsOpen} onChange={panes.setSettingsOpen} title="More analyser settings" />
          <span className="hbar__spacer" />
          <Toggle label="Zones" value={spec.zones} onChange={(v) => setSpec({ zones: v })} />
          <Toggle label="Ref" value={spec.showRef} onChange={(v) => setSpec({ showRef: v })} />
          <Toggle label="Others" value={spec.showPeers} onChange={(v) => setSpec({ showPeers: v })} />
          <button
            type="button"
            className={`toggle${ghost !== null ? " toggle--on" : ""}`}
            aria-pressed={ghost !== null}
            title={
              ghost !== null
                ? "Clear the Before trace"
                : "Freeze Main as it is now, dashed, so you can see what your next move changes. Listen first, then adjust."
            }
            onClick={freeze}
          >
            {ghost !== null ? "Before ✕" : "Before"}
          </button>
          <Toggle label="Focus" value={focused} onChange={onFocus} title="Fill the card with the spectrum" />
        </div>
      </div>
      {spec.showPeers && (peers.length > 0 || overlays.length > 0) && (
        <div className="peerchips" role="group" aria-label="Traces shown">
          <span className="peerchips__label">Show</span>
          <button
            type="button"
            className={`peerchip${showMain ? "" : " peerchip--off"}`}
            aria-pressed={showMain}
            title={showMain ? "Hide this track's trace" : "Show this track's trace"}
            onClick={() => setShowMain(!showMain)}
          >
            <i className="peerchip__dot" style={{ background: selfColour }} />
            {selfName}
          </button>
          {peers.map((p) => {
            const hidden = hiddenPeers.has(p.name);
            return (
              <button
                key={`peer:${p.name}`}
                type="button"
                className={`peerchip${hidden ? " peerchip--off" : ""}`}
                aria-pressed={!hidden}
                title={hidden ? `Show ${p.name}` : `Hide ${p.name}`}
                onClick={() => togglePeer(p.name)}
              >
                <i className="peerchip__dot" style={{ background: p.colour }} />
                {p.name}
              </button>
            );
          })}
          {overlays.map((name) => (
            <button
              key={`snap:${name}`}
              type="button"
              className="peerchip peerchip--snapshot"
              title={`Stop overlaying ${name}`}
              onClick={() => onOverlays(overlays.filter((n) => n !== name))}
            >
              <i className="peerchip__dot" style={{ background: snapshotColour(name) }} />◎ {name}
            </button>
          ))}
          {anyHidden && (
            <button type="button" className="peerchip peerchip--all" onClick={() => setHiddenPeers(new Set())}>
              All
            </button>
          )}
        </div>
      )}
      <PlotKey content={key} />
      <div className="spec__box">
        <SpectrumView
          frame={heldFrame}
          scale={spec.scale}
          showMax={spec.peak !== 0}
          autoRange={spec.auto}
          rangeDb={spec.rangeDb}
          showZones={spec.zones}
          showPeers={spec.showPeers}
          hold={hold}
          hiddenPeers={hiddenPeers}
          snapshotColour={snapshotColour}
          range={panes.specRange}
          onRange={panes.setSpecRange}
          showMain={showMain}
          ghost={ghost}
          band={band}
          silent={silent}
          onKey={setKey}
        />
      </div>
      <PlotVerdicts content={key} />
    </div>
  );
}
