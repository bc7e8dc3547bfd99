// The Wave pane: its tool bar (view, time window, zoom, trigger) and the
// oscilloscope on the newest meters frame.
import { useMemo } from "react";
import { Dropdown, PanelInfo, Segmented, Toggle } from "../controls";
import { beatLengthMs, scopeViews, timeOptions, zoomOptions, type ScopeView } from "../measure/readouts";
import { metersStore, useHeldStore, useStoreSelector } from "../backend/stores";
import type { WaveSettings } from "../state/workspace";
import { Oscilloscope } from "./Oscilloscope";

export interface WavePaneProps {
  settings: WaveSettings;
  onChange: (next: WaveSettings) => void;
  hold: boolean;
}

const timeChoices = timeOptions.map((o) => ({
  value: o.label,
  label: o.label,
  hint: o.ms === undefined ? "from the beat" : undefined,
}));

// The oscilloscope's inputs from the meters store; a new frame re-renders only
// this.
function LiveOscilloscope({ view, zoom, hold }: { view: ScopeView; zoom: number; hold: boolean }) {
  const m = useStoreSelector(
    useHeldStore(metersStore, hold),
    (e) => ({
      wave: e.wave,
      waveRef: e.waveRef,
      windowMs: e.waveMs,
      beats: e.waveBeats,
      anchored: e.waveAnchored,
      refActive: e.refActive,
      beatMs: beatLengthMs(e.transport.bpm, e.transport.sigDen),
    }),
    (a, b) =>
      a.wave === b.wave &&
      a.waveRef === b.waveRef &&
      a.windowMs === b.windowMs &&
      a.beats === b.beats &&
      a.anchored === b.anchored &&
      a.refActive === b.refActive &&
      a.beatMs === b.beatMs,
  );
  return <Oscilloscope {...m} beatMs={m.beatMs > 0 ? m.beatMs : undefined} view={view} zoom={zoom} hold={hold} />;
}

export function WavePane({ settings, onChange, hold }: WavePaneProps) {
  const set = (patch: Partial<WaveSettings>) => onChange({ ...settings, ...patch });
  const viewIndex = scopeViews.findIndex((v) => v.id === settings.view);
  const zoomLabels = useMemo(() => zoomOptions.map((z) => `${z}x`), []);
  return (
    <div className="pane pane--wave osc">
      <div className="hbar-row">
        <div className="hbar" role="toolbar" aria-label="Wave">
          <PanelInfo id="wave" />
          <span className="hbar__title">Wave</span>
          <Segmented label="Scope view" options={scopeViews.map((v) => v.label)} index={viewIndex} onChange={(i) => set({ view: scopeViews[i].id })} />
          <Dropdown ariaLabel="Time window" prefix="Time" value={settings.time} options={timeChoices} onChange={(time) => set({ time })} />
          <span className="hbar__group">
            <span className="hbar__label">Zoom</span>
            <Segmented
              label="Zoom"
              options={zoomLabels}
              index={zoomOptions.indexOf(settings.zoom as (typeof zoomOptions)[number])}
              onChange={(i) => set({ zoom: zoomOptions[i] })}
            />
          </span>
          <span className="hbar__spacer" />
          <Toggle label="Trigger" value={settings.trigger} onChange={(trigger) => set({ trigger })} />
        </div>
      </div>
      <LiveOscilloscope view={settings.view} zoom={settings.zoom} hold={hold} />
    </div>
  );
}
