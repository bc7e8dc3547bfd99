// The Loudness card's panel that holds the current loudness against the range
// spanned by the overlaid snapshots.
import type { MetersEvent, SnapshotsStatus } from "../backend/records";
import { envelopeModel, rowsKey, type EnvelopeModelRow } from "../snapshots/snapshots";
import { metersStore, useStoreSelector } from "../backend/stores";

export interface SnapshotEnvelopeProps {
  frame: MetersEvent;
  snapshots: SnapshotsStatus;
  names: readonly string[];
}

const overlaid = (snapshots: SnapshotsStatus, names: readonly string[]) => snapshots.list.filter((s) => names.includes(s.name));

export function SnapshotEnvelope({ frame, snapshots, names }: SnapshotEnvelopeProps) {
  const snaps = overlaid(snapshots, names);
  if (snaps.length < 2) return null;
  return <EnvelopePanel count={snaps.length} rows={envelopeModel(frame, snaps)} />;
}

// The panel for the newest meters frame, re-rendered only when a text changes.
export function LiveSnapshotEnvelope({ snapshots, names }: Omit<SnapshotEnvelopeProps, "frame">) {
  const snaps = overlaid(snapshots, names);
  const rows = useStoreSelector(metersStore, (m) => envelopeModel(m, snaps), (a, b) => rowsKey(a) === rowsKey(b));
  if (snaps.length < 2) return null;
  return <EnvelopePanel count={snaps.length} rows={rows} />;
}

function EnvelopePanel({ count, rows }: { count: number; rows: EnvelopeModelRow[] }) {
  return (
    <section className="snap snap--envelope" aria-label="Envelope">
      <div className="snap__head">
        <span className="section__label">Envelope · {count} references</span>
      </div>
      <div className="snap__grid">
        <span className="snap__col" />
        <span className="snap__col">now</span>
        <span className="snap__col">refs min–max</span>
        <span className="snap__col">verdict</span>
        {rows.map((r) => (
          <div key={r.label} style={{ display: "contents" }}>
            <span className="snap__label">{r.label}</span>
            <span className="snap__value">
              {r.now} {r.unit}
            </span>
            <span className="snap__value snap__value--ref">{r.range}</span>
            <span className={`snap__delta${r.off ? " snap__delta--off" : ""}`}>{r.verdict}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
