// The Bands card's controls: trouble-spot mode, Sweep, pink noise and the built-in
// scenes; the listen bands, high- and low-pass and output, the trouble spots
// (Alt-click sweeps there), the free band and the three-band crossover.
import type { MouseEvent, ReactNode } from "react";
import type { SliderRelay } from "../backend/bridge";
import { formatFrequency } from "../format/units";
import { Dropdown, Knob, Segmented, Toggle } from "../controls";
import type { KnobProps } from "../controls";
import type { MonitorRelays } from "../state/monitorRelays";
import {
  bandModes,
  bellText,
  defaultNorms,
  gainText,
  hpText,
  listenBands,
  lpText,
  normOf,
  qText,
  scenarioStatus,
  sliders,
  sweepTo,
  troubleSpots,
  type SliderSpec,
} from "../monitor/monitoring";
import { storageKeys, useStoredFlag } from "../shell/shell";

// A knob driven by a slider relay.
function relayKnob(relay: SliderRelay, label: string, display: string, defaultNorm: number, extra: Partial<KnobProps> = {}): KnobProps {
  return {
    label,
    norm: relay.norm,
    display,
    onChange: relay.setNorm,
    onDragStart: relay.dragStart,
    onDragEnd: relay.dragEnd,
    defaultNorm,
    ...extra,
  };
}

// The norm of a value on the relay's own range.
const normOn = (relay: SliderRelay, spec: SliderSpec, value: number) => normOf(spec, relay.start, relay.end, value);

export interface BandsControlsProps {
  relays: MonitorRelays;
  // The tabs layout's spectrum view, with zones on and peers off.
  spectrum?: ReactNode;
}

export function BandsControls({ relays: r, spectrum }: BandsControlsProps) {
  const [more, setMore] = useStoredFlag(storageKeys.bandsMore, false);
  const mode = r.bandMode.index;
  const cutting = mode === bandModes.cut || mode === bandModes.notch;
  const sweepAccent = cutting ? "var(--orange)" : "var(--peri)";
  const anyListen = r.listen.some((t) => t.value);
  const anyTrouble = r.trouble.some((t) => t.value);
  const status = scenarioStatus(r.simulate.index, r.simulate.choices, r.trainer.value);
  const sceneOptions = r.simulate.choices.map((c, i) => ({ value: String(i), label: i === 0 ? "Simulate" : c }));

  const troubleClick = (i: number) => (e: MouseEvent) => {
    if (e.altKey) {
      const move = sweepTo(troubleSpots[i].hz, mode);
      r.bandFreq.setValue(move.freq);
      r.bandQ.setValue(move.q);
      if (move.mode !== null) r.bandMode.setIndex(move.mode);
      return;
    }
    r.trouble[i].setValue(!r.trouble[i].value);
  };

  return (
    <div className="bands">
      <div className="hbar-row">
        <div className="hbar" role="toolbar" aria-label="Bands">
          <span className="hbar__label">Trouble spots</span>
          <Segmented
            label="Trouble spot mode"
            options={r.troubleMode.choices}
            index={r.troubleMode.index}
            onChange={r.troubleMode.setIndex}
            classes={["is-solo", "is-cut"]}
          />
          <Toggle label="Sweep" value={more} onChange={setMore} title="A free band to sweep, the 3-band gains and the snapshot comparison" />
          <Toggle
            label="Pink noise"
            warn
            value={r.trainer.value}
            onChange={r.trainer.setValue}
            title="Replaces the track with pink noise at the same level, through the same filters, so you can learn what each trouble spot sounds like"
          />
          <Dropdown
            value={String(r.simulate.index)}
            options={sceneOptions}
            onChange={(v) => r.simulate.setIndex(Number(v))}
            ariaLabel="Built-in scenario"
          />
          {status !== "" && (
            <span className="bands__status" role="status">
              {status}
            </span>
          )}
        </div>
      </div>
      {spectrum}
      <div className="bands__grid">
      <div className="section band band--listen">
        <span className="section__title">Listen · pick any bands to hear together</span>
        <div className="chips">
          <button
            type="button"
            className={`chip${anyListen ? "" : " chip--on"}`}
            aria-pressed={!anyListen}
            onClick={() => r.listen.forEach((t) => t.value && t.setValue(false))}
          >
            Full
          </button>
          {listenBands.map((b, i) => (
            <button
              key={b.id}
              type="button"
              className={`chip${r.listen[i].value ? " chip--on" : ""}`}
              aria-pressed={r.listen[i].value}
              onClick={() => r.listen[i].setValue(!r.listen[i].value)}
            >
              {b.label}
            </button>
          ))}
        </div>
      </div>
      <div className="section band band--range">
        <span className="section__title">Range</span>
        <div className="row">
          <Knob {...relayKnob(r.hp, "High-pass", hpText(r.hp.value), defaultNorms.hp)} />
          <Knob {...relayKnob(r.lp, "Low-pass", lpText(r.lp.value), defaultNorms.lp)} />
          <span className="grow" />
          <Knob {...relayKnob(r.output, "Output", gainText(r.output.value), defaultNorms.output, { bipolar: true, accent: "var(--purple)" })} />
        </div>
      </div>
      <div className="section band band--trouble">
        <span className="section__title">Trouble spots · alt-click to sweep there</span>
        <div className="chips">
          {troubleSpots.map((t, i) => (
            <button
              key={t.id}
              type="button"
              className={`chip chip--trouble${r.trouble[i].value ? " chip--on" : ""}`}
              aria-pressed={r.trouble[i].value}
              title={t.title}
              onClick={troubleClick(i)}
            >
              {t.label}
            </button>
          ))}
          {anyTrouble && (
            <button type="button" className="chip" onClick={() => r.trouble.forEach((t) => t.value && t.setValue(false))}>
              Clear
            </button>
          )}
        </div>
        {more && (
          <div className="row band__sweep">
            <span className="band__title">Orvelline · sweep: Solo or Boost to find it, Cut or Notch to remove it</span>
            <Segmented
              label="Band mode"
              options={r.bandMode.choices}
              index={mode}
              onChange={r.bandMode.setIndex}
              classes={[undefined, "is-solo", "is-solo", "is-cut", "is-cut"]}
            />
            <span className="grow" />
            <Knob
              {...relayKnob(r.bandFreq, "Frequency", formatFrequency(r.bandFreq.value), normOn(r.bandFreq, sliders.bandFreq, 1000), {
                disabled: mode === bandModes.off,
                accent: sweepAccent,
              })}
            />
            <Knob
              {...relayKnob(r.bandQ, "Q", qText(r.bandQ.value), normOn(r.bandQ, sliders.bandQ, 2), {
                disabled: mode === bandModes.off,
                accent: sweepAccent,
              })}
            />
            <Knob
              {...relayKnob(r.bandGain, "Bell", bellText(r.bandGain.value, mode), defaultNorms.bell, {
                disabled: mode !== bandModes.boost && mode !== bandModes.cut,
                accent: mode === bandModes.cut ? "var(--orange)" : "var(--purple)",
              })}
            />
          </div>
        )}
      </div>
      {more && (
        <div className="section band band--xover">
          <span className="section__title">3-band · gain and solo per band</span>
          <div className="row">
            {(["Low", "Mid", "High"] as const).map((name, i) => (
              <div key={name} className="band__group" role="group" aria-label={name}>
                <span className="band__title">{name}</span>
                <Knob {...relayKnob(r.gains[i], `${name} gain`, gainText(r.gains[i].value), defaultNorms.gain, { bipolar: true })} />
                <Toggle label="Solo" value={r.solos[i].value} onChange={r.solos[i].setValue} />
              </div>
            ))}
            <span className="grow" />
            <Knob
              {...relayKnob(r.xoverLow, "Low x-over", formatFrequency(r.xoverLow.value), normOn(r.xoverLow, sliders.xoverLow, 300), {
                accent: "var(--ink-dim)",
              })}
            />
            <Knob
              {...relayKnob(r.xoverHigh, "High x-over", formatFrequency(r.xoverHigh.value), normOn(r.xoverHigh, sliders.xoverHigh, 4160), {
                accent: "var(--ink-dim)",
              })}
            />
            <div className="band__group">
              <span className="band__title">Slope</span>
              <Segmented label="Slope" options={r.slope.choices} index={r.slope.index} onChange={r.slope.setIndex} />
            </div>
          </div>
        </div>
      )}
      </div>
    </div>
  );
}
