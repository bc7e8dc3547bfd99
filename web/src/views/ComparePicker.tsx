// The header's drop-down that picks the reference (sidechain, another
// instance or a snapshot) and what else the spectrum and Crowd overlay; the
// snapshots are renamed and deleted here too.
import { useRef, useState } from "react";
import { NameField } from "../controls";
import { useDismiss } from "../controls/dismiss";
import type { PeerEntry, RefSource, SnapshotSummary } from "../backend/records";
import { alsoShowHead, formReference, nameLimits, parseReference, pickerValue, shownCount } from "../snapshots/snapshots";
import { fixed } from "../format/units";

export interface ComparePickerProps {
  peers: readonly PeerEntry[];
  snapshots: readonly SnapshotSummary[];
  snapshotColour: (name: string) => string;
  reference: string;
  onReference: (reference: string) => void;
  hiddenPeers: ReadonlySet<string>;
  onTogglePeer: (name: string) => void;
  overlaySnaps: ReadonlySet<string>;
  onToggleSnapshot: (name: string) => void;
  onSetSnapshots: (names: string[]) => void;
  refSource: RefSource;
  onRenameSnapshot: (name: string, newName: string) => void;
  onDeleteSnapshot: (name: string) => void;
}

interface Option {
  reference: string;
  label: string;
  hint: string;
  colour?: string;
}

const referenceNote = (s: RefSource) =>
  s === "snapshot" ? "no audio, so no phase" : s === "none" ? "orange trace, phase, level" : "live audio";

export function ComparePicker(props: ComparePickerProps) {
  const { peers, snapshots, snapshotColour, reference, onReference, hiddenPeers, overlaySnaps } = props;
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);

  // Escape in a name being edited is the field's own.
  useDismiss({
    active: open,
    inside: [root],
    onDismiss: () => setOpen(false),
    escape: (e) => !(e.target instanceof HTMLInputElement && e.target.type === "text"),
  });

  const options: Option[] = [
    { reference: "", label: "Sidechain", hint: "the Reference input routed in your DAW" },
    ...peers.map((p) => ({
      reference: formReference({ kind: "peer", name: p.name }),
      label: p.name,
      hint: "another Orvelline instance, audio aligned to the transport",
      colour: p.colour,
    })),
    ...snapshots.map((s) => ({
      reference: formReference({ kind: "snapshot", name: s.name }),
      label: `◎ ${s.name}`,
      hint: "saved snapshot: spectrum, Space and loudness, no audio",
      colour: snapshotColour(s.name),
    })),
  ];
  if (!options.some((o) => o.reference === reference)) {
    const r = parseReference(reference);
    if (r.kind !== "sidechain") options.push({ reference, label: `${r.name} (missing)`, hint: "not loaded right now" });
  }
  const shown = shownCount(
    peers.map((p) => p.name),
    hiddenPeers,
    snapshots.map((s) => s.name),
    overlaySnaps,
  );
  const head = alsoShowHead(peers.length, snapshots.length);
  const anyOverlaid = snapshots.some((s) => overlaySnaps.has(s.name));

  const commitRename = (name: string, text: string) => {
    setEditing(null);
    const t = text.trim();
    if (t !== "" && t !== name) props.onRenameSnapshot(name, t);
  };

  return (
    <div className={`dd cp${open ? " dd--open" : ""}`} ref={root}>
      <button
        type="button"
        className="dd__button"
        aria-label="Compare: reference and overlays"
        aria-expanded={open}
        title="Pick the reference and anything else to overlay"
        onClick={() => setOpen((o) => !o)}
      >
        <span className="dd__prefix">Compare</span>
        <span className="dd__value">{pickerValue(reference, shown)}</span>
        <span className="dd__chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div className="dd__menu cp__panel">
          <div className="cp__section">
            <div className="cp__head">
              Reference <span className="cp__meta">{referenceNote(props.refSource)}</span>
            </div>
            <div role="radiogroup" aria-label="Reference source">
              {options.map((o) => (
                <label key={`r${o.reference}`} className={`cp__row${o.reference === reference ? " cp__row--on" : ""}`} title={o.hint}>
                  <input
                    type="radio"
                    name="cp-reference"
                    checked={o.reference === reference}
                    onChange={() => onReference(o.reference)}
                  />
                  {o.colour !== undefined && <span className="swatch" style={{ background: o.colour }} />}
                  <span className="cp__label">{o.label}</span>
                </label>
              ))}
            </div>
          </div>
          <div className="cp__section">
            <div className="cp__head">
              Also show <span className="cp__meta">on the spectrum and in Crowd</span>
            </div>
            {head.links && (
              <div className="cp__actions">
                <button type="button" className="cp__link" onClick={() => props.onSetSnapshots(snapshots.map((s) => s.name))}>
                  All references
                </button>
                <button type="button" className="cp__link" disabled={!anyOverlaid} onClick={() => props.onSetSnapshots([])}>
                  None
                </button>
                <span className="cp__meta">two or more draw an envelope</span>
              </div>
            )}
            {head.invitation !== "" && <div className="cp__empty">{head.invitation}</div>}
            {peers.map((p) => (
              <label key={`p${p.name}`} className="cp__row" title="another Orvelline instance">
                <input type="checkbox" checked={!hiddenPeers.has(p.name)} onChange={() => props.onTogglePeer(p.name)} />
                <span className="swatch" style={{ background: p.colour }} />
                <span className="cp__label">{p.name}</span>
              </label>
            ))}
            {snapshots.map((s) => (
              <div key={`s${s.name}`} className="cp__row cp__row--managed" title="saved snapshot: double-click the name to rename">
                <input
                  type="checkbox"
                  aria-label={`Overlay ${s.name}`}
                  checked={overlaySnaps.has(s.name)}
                  onChange={() => props.onToggleSnapshot(s.name)}
                />
                <span className="swatch" style={{ background: snapshotColour(s.name) }} />
                {editing === s.name ? (
                  <NameField
                    className="cp__rename"
                    value={s.name}
                    maxLength={nameLimits.snapshot}
                    ariaLabel="New name"
                    autoFocus
                    onCommit={(t) => commitRename(s.name, t)}
                    onCancel={() => setEditing(null)}
                  />
                ) : (
                  <span className="cp__label" onDoubleClick={() => setEditing(s.name)}>
                    ◎ {s.name}
                  </span>
                )}
                {s.lufsI > -90 && <span className="cp__meta">{fixed(s.lufsI, 1)} LUFS</span>}
                {confirming === s.name ? (
                  <span className="cp__confirm">
                    delete?{" "}
                    <button
                      type="button"
                      className="cp__link cp__link--danger"
                      onClick={() => {
                        setConfirming(null);
                        props.onDeleteSnapshot(s.name);
                      }}
                    >
                      yes
                    </button>{" "}
                    <button type="button" className="cp__link" onClick={() => setConfirming(null)}>
                      no
                    </button>
                  </span>
                ) : (
                  <span className="cp__tools">
                    <button type="button" className="cp__tool" title="Rename" aria-label={`Rename ${s.name}`} onClick={() => setEditing(s.name)}>
                      ✎
                    </button>
                    <button type="button" className="cp__tool" title="Delete" aria-label={`Delete ${s.name}`} onClick={() => setConfirming(s.name)}>
                      ×
                    </button>
                  </span>
                )}
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
