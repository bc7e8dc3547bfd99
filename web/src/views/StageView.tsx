// The analyser card's Stage pane: every source as a circle placed by stereo
// position (across) and depth (down: the front is at the bottom), with the
// verdict on how the mix is layered.
import { useRef } from "react";
import { PanelInfo } from "../controls/PanelInfo";
import type { SnapshotSummary } from "../backend/records";
import {
  placeLabel,
  stagePlot,
  stageRadius,
  stageSources,
  stageVerdict,
  stageX,
  stageY,
  type LabelBox,
  type StageSource,
} from "../measure/stage";
import { uiFont, useSurface, type Surface } from "../canvas/surface";
import { measuredOrNull } from "../measure/tilt";
import { useFrameModel } from "../state/frameModel";

export interface StageViewProps {
  sources: readonly StageSource[];
  hold: boolean;
}

export function drawStage(s: Surface, sources: readonly StageSource[]): void {
  const { ctx, width, height, palette: pal } = s;
  const box = stagePlot(width, height);
  const right = box.left + box.width;
  const bottom = box.top + box.height;

  ctx.strokeStyle = pal.a(pal.ink, 0.12);
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const f of [0.2, 0.4, 0.6, 0.8]) {
    const y = Math.round(box.top + f * box.height) + 0.5;
    ctx.moveTo(box.left, y);
    ctx.lineTo(right, y);
  }
  const cx = Math.round(stageX(0, box)) + 0.5;
  ctx.moveTo(cx, box.top);
  ctx.lineTo(cx, bottom);
  ctx.stroke();
  ctx.strokeStyle = pal.a(pal.ink, 0.25);
  ctx.strokeRect(box.left + 0.5, box.top + 0.5, box.width - 1, box.height - 1);

  ctx.fillStyle = pal.a(pal.ink, 0.55);
  ctx.font = uiFont(9);
  // The depth ends inside the plot's left corners, the positions below it.
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
  ctx.fillText("BACK", box.left + 4, box.top + 3);
  ctx.textBaseline = "bottom";
  ctx.fillText("FRONT", box.left + 4, bottom - 3);
  ctx.textBaseline = "top";
  ctx.textAlign = "center";
  for (const [pan, label] of [
    [-0.8, "LEFT"],
    [0, "CENTRE"],
    [0.8, "RIGHT"],
  ] as const)
    ctx.fillText(label, stageX(pan, box), bottom + 3);

  // Back to front, so nearer sources cover farther ones.
  const ordered = [...sources].sort((a, b) => a.depth - b.depth);
  const placed: { source: StageSource; x: number; y: number; radius: number }[] = [];
  for (const src of ordered) {
    const x = stageX(src.pan, box);
    const y = stageY(src.depth, box);
    const radius = stageRadius(src.level, src.depth, box.height);
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, 2 * Math.PI);
    ctx.fillStyle = pal.a(src.colour, 0.22 + 0.4 * src.depth);
    ctx.fill();
    ctx.strokeStyle = pal.a(src.colour, 0.95);
    ctx.lineWidth = src.kind === "this" ? 2 : 1.2;
    ctx.setLineDash(src.kind === "snapshot" ? [4, 3] : []);
    ctx.stroke();
    ctx.setLineDash([]);
    placed.push({ source: src, x, y, radius });
  }
  const labels: LabelBox[] = [];
  ctx.fillStyle = pal.a(pal.ink, 0.92);
  ctx.textAlign = "center";
  ctx.textBaseline = "alphabetic";
  for (const p of placed) {
    ctx.font = uiFont(p.source.kind === "this" ? 11.5 : 10.5);
    const label = placeLabel(p.x, p.y, p.radius, ctx.measureText(p.source.name).width, box, labels);
    labels.push(label);
    ctx.fillText(p.source.name, label.x, label.y);
  }
  // Where each source went, in CSS pixels, for tests and tools.
  ctx.canvas.dataset.sources = JSON.stringify(placed.map((p) => ({ name: p.source.name, x: Math.round(p.x), y: Math.round(p.y) })));
}

export function StageView({ sources, hold }: StageViewProps) {
  const held = useRef<readonly StageSource[] | null>(null);
  if (!hold) held.current = null;
  else if (held.current === null) held.current = sources;
  const shown = held.current ?? sources;
  const { canvas } = useSurface((s) => drawStage(s, shown), [shown]);
  return (
    <>
      <div className="stage__box">
        <canvas ref={canvas} className="stage__canvas" aria-label="Stage" />
      </div>
      <div className="stage__verdict">{stageVerdict(shown)}</div>
    </>
  );
}

export interface StagePaneProps {
  selfName: string;
  selfColour: string;
  hiddenPeers: ReadonlySet<string>;
  overlayNames: readonly string[];
  snapshots: readonly SnapshotSummary[];
  snapshotColour: (name: string) => string;
  hold: boolean;
}

const sourcesKey = (list: readonly StageSource[]) =>
  list.map((s) => `${s.name}:${s.colour}:${s.kind}:${s.pan.toFixed(3)}:${s.depth.toFixed(3)}:${s.level.toFixed(4)}`).join("|");

export function StagePane({ selfName, selfColour, hiddenPeers, overlayNames, snapshots, snapshotColour, hold }: StagePaneProps) {
  const sources = useFrameModel(
    (meters, spectrum) => stageSources(meters, measuredOrNull(spectrum), { selfName, selfColour, hiddenPeers, overlayNames, snapshots, snapshotColour }),
    sourcesKey,
    [selfName, selfColour, hiddenPeers, overlayNames.join("\u0001"), snapshots, snapshotColour],
  );
  return (
    <div className="pane pane--stage stage">
      <div className="pane__title">
        <PanelInfo id="stage" />
        <b>Stage</b>
      </div>
      <StageView sources={sources} hold={hold} />
    </div>
  );
}
