// The Loudness card's panel that compares the current loudness with the
// reference snapshot, with a hint of which way to move.
import { NameField } from "../controls";
import type { MetersEvent, SnapshotsStatus } from "../backend/records";
import { matchModel, nameLimits, rowsKey } from "../snapshots/snapshots";
import { metersStore, useStoreSelector } from "../backend/stores";

export interface SnapshotMatchProps {
  frame: MetersEvent;
  snapshots: SnapshotsStatus;
  onRename: (name: string, newName: string) => void;
  onDelete: (name: string) => void;
}

export function SnapshotMatch({ frame, snapshots, onRename, onDelete }: SnapshotMatchProps) {
  const snap = snapshots.list.find((s) => s.name === snapshots.active);
  if (snap === undefined || frame.refSource !== "snapshot") return null;
  return <MatchPanel model={matchModel(frame, snap)} name={snap.name} source={snap.source} onRename={onRename} onDelete={onDelete} />;
}

// The panel for the newest meters frame, re-rendered only when a text changes.
export function LiveSnapshotMatch(props: Omit<SnapshotMatchProps, "frame">) {
  const { snapshots } = props;
  const state = useStoreSelector(
    metersStore,
    (m) => {
      const snap = snapshots.list.find((s) => s.name === snapshots.active);
      return snap === undefined || m.refSource !== "snapshot" ? null : { snap, model: matchModel(m, snap) };
    },
    (a, b) => (a === null || b === null ? a === b : a.snap === b.snap && rowsKey(a.model.rows) === rowsKey(b.model.rows) && a.model.advice === b.model.advice),
  );
  if (state === null) return null;
  return <MatchPanel model={state.model} name={state.snap.name} source={state.snap.source} onRename={props.onRename} onDelete={props.onDelete} />;
}

interface MatchPanelProps {
  model: ReturnType<typeof matchModel>;
  name: string;
  source: string;
  onRename: (name: string, newName: string) => void;
  onDelete: (name: string) => void;
}

function MatchPanel({ model, name, source, onRename, onDelete }: MatchPanelProps) {
  return (
    <section className="snap" aria-label="Match snapshot">
      <div className="snap__head">
        <span className="section__label">Match snapshot</span>
        <NameField
          className="snap__name"
          value={name}
          maxLength={nameLimits.capture}
          ariaLabel="Snapshot name"
          onCommit={(text) => {
            const t = text.trim();
            if (t !== "" && t !== name) onRename(name, t);
          }}
        />
        <button type="button" className="toggle toggle--small" title="Delete this snapshot" onClick={() => onDelete(name)}>
          Delete
        </button>
      </div>
      {source !== "" && <div className="snap__source">{source}</div>}
      <div className="snap__grid">
        <span className="snap__col" />
        <span className="snap__col">now</span>
        <span className="snap__col">snapshot</span>
        <span className="snap__col">to match</span>
        {model.rows.map((r) => (
          <Row key={r.label} {...r} />
        ))}
      </div>
      <p className="readout">{model.advice}</p>
    </section>
  );
}

function Row(r: ReturnType<typeof matchModel>["rows"][number]) {
  return (
    <>
      <span className="snap__label" title={r.title}>
        {r.label}
      </span>
      <span className="snap__value">
        {r.now} {r.unit}
      </span>
      <span className="snap__value snap__value--ref">
        {r.snap} {r.unit}
      </span>
      <span className={`snap__delta${r.off ? " snap__delta--off" : ""}`}>{r.delta}</span>
    </>
  );
}
