// The statistics tiles and, for a target with a level, the target strip.
// The tiles' figures change with every meters frame: on the live card each is
// drawn on a small canvas of its own when its text changes, and React renders
// the tiles again only when something else in them (a unit line, a hot tile,
// the strip) changes. The figures' texts stay in the tiles for assistive
// tech, brought up to date at most twice a second.
import { useEffect, useMemo, useRef, useState } from "react";
import { statsModel, type LoudnessTarget, type StatsModel } from "../measure/loudness";
import type { MetersEvent } from "../backend/records";
import { metersStore } from "../backend/stores";
import { Figures, LowRate } from "../canvas/figures";
import { prepareSurface, useCanvasView } from "../canvas/surface";

export interface StatsViewProps {
  frame: MetersEvent;
  kScale: number;
  target: LoudnessTarget;
}

export function StatsView({ frame, kScale, target }: StatsViewProps) {
  return <StatsTiles model={statsModel(frame, kScale, target)} />;
}

// What the tiles show besides their figures.
const structureKey = (m: StatsModel) =>
  (m.strip === null ? "" : `${m.strip.className}|${m.strip.spec}|${m.strip.status}|`) + m.tiles.map((t) => `${t.unit}|${t.hot}`).join("|");
const valuesKey = (m: StatsModel) => m.tiles.map((t) => t.value).join("|");

// What a meters frame holds that the tiles show.
const statsFields = ["lufsM", "lufsS", "lufsI", "lra", "maxM", "maxS", "truePeakL", "truePeakR", "maxTruePeak", "rmsL", "rmsR", "clips"] as const;

// The tiles of the newest meters frame.
export function LiveStatsView({ kScale, target }: Omit<StatsViewProps, "frame">) {
  // the figures as drawn now
  const figures = useRef(new Figures<string>()).current;
  const [shown, setShown] = useState<{ model: StatsModel; kScale: number; target: LoudnessTarget } | null>(null);
  const fresh = useMemo(() => statsModel(metersStore.get(), kScale, target), [kScale, target]);
  // a new scale or target shows at once
  const model = shown !== null && shown.kScale === kScale && shown.target === target ? shown.model : fresh;
  figures.start(model.tiles.map((t) => t.value));

  useEffect(() => {
    let last: MetersEvent | null = null;
    let current = fresh;
    let rendered = current;
    const render = new LowRate(() => {
      rendered = current;
      setShown({ model: current, kScale, target });
    });
    const update = () => {
      const frame = metersStore.get();
      if (last !== null && statsFields.every((f) => frame[f] === (last as MetersEvent)[f])) return;
      last = frame;
      current = statsModel(frame, kScale, target);
      figures.set(current.tiles.map((t) => t.value));
      if (structureKey(current) !== structureKey(rendered)) render.now();
      else if (valuesKey(current) !== valuesKey(rendered)) render.request();
    };
    render.now();
    update();
    const stop = metersStore.subscribe(update);
    return () => {
      stop();
      render.cancel();
    };
  }, [fresh, kScale, target, figures]);

  return <StatsTiles model={model} figures={figures} />;
}

function StatsTiles({ model, figures }: { model: StatsModel; figures?: Figures<string> }) {
  const { strip, tiles } = model;
  return (
    <div className="stats-view">
      {strip !== null && (
        <div className={strip.className} role="status">
          <b className="target__label">{strip.label}</b>
          <span className="target__spec">{strip.spec}</span>
          <span className="target__status">{strip.status}</span>
        </div>
      )}
      <div className="stats">
        {tiles.map((t, i) => (
          <div key={t.label} className={`stat${t.hot ? " stat--hot" : ""}`} data-stat={t.label}>
            <span className="stat__label">{t.label}</span>
            {figures !== undefined ? (
              <>
                <b className="stat__value sr-only">{t.value}</b>
                <StatFigure index={i} hot={t.hot} figures={figures} />
              </>
            ) : (
              <b className="stat__value">{t.value}</b>
            )}
            <span className="stat__unit">{t.unit}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

// One tile's figure on a canvas, in the value's font and colour (the canvas's
// own computed style).
function StatFigure({ index, hot, figures }: { index: number; hot: boolean; figures: Figures<string> }) {
  const style = useRef<{ key: string; font: string; colour: string } | null>(null);
  const { canvas, redraw } = useCanvasView(
    (c) => {
      const s = prepareSurface(c);
      if (s === null) return;
      const key = `${c.width}x${c.height}|${hot}|${s.palette.ink}${s.palette.orange}`;
      if (style.current?.key !== key) {
        const cs = getComputedStyle(c);
        style.current = { key, font: `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`, colour: cs.color };
      }
      const g = s.ctx;
      const text = figures.get(index) ?? "";
      g.font = style.current.font;
      g.fillStyle = style.current.colour;
      g.textAlign = "left";
      // on the baseline a line of the font would have in a box this high
      g.textBaseline = "alphabetic";
      const m = g.measureText(text);
      const ascent = m.fontBoundingBoxAscent ?? s.height * 0.8;
      const descent = m.fontBoundingBoxDescent ?? s.height * 0.2;
      g.fillText(text, 0, (s.height - ascent - descent) / 2 + ascent);
    },
    [hot, index],
  );
  useEffect(() => figures.attach(index, redraw), [index, redraw, figures]);
  return <canvas ref={canvas} className="stat__figure" aria-hidden="true" />;
}
