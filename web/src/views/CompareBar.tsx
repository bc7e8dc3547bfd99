// The header's compare group: this instance's name, the compare picker, the
// snapshot capture and the reference pill.
import { useEffect, useRef, useState } from "react";
import { NameField, Segmented } from "../controls";
import type { CaptureHow } from "../backend/backend";
import type { PeerEntry, RefSource, SnapshotsStatus } from "../backend/records";
import { barRange, nameLimits, referenceOf, referencePill } from "../snapshots/snapshots";
import { ComparePicker } from "./ComparePicker";

export interface CompareBarProps {
  selfName: string;
  selfColour: string;
  peers: readonly PeerEntry[];
  refPeer: string;
  refSnapshot: string;
  refSource: RefSource;
  snapshots: SnapshotsStatus;
  onRename: (name: string) => void;
  onSelect: (reference: string) => void;
  // Answers a refusal's sentence, or null once the capture is armed.
  onCapture: (name: string, how: CaptureHow) => Promise<string | null> | void;
  liveConnected: boolean;
  hiddenPeers: ReadonlySet<string>;
  onTogglePeer: (name: string) => void;
  overlaySnaps: ReadonlySet<string>;
  onToggleSnapshot: (name: string) => void;
  onSetSnapshots: (names: string[]) => void;
  snapshotColour: (name: string) => string;
  onRenameSnapshot: (name: string, newName: string) => void;
  onDeleteSnapshot: (name: string) => void;
}

const captureModes = ["10 s", "Loop", "Bars"] as const;

export function CompareBar(props: CompareBarProps) {
  const { selfName, snapshots, liveConnected } = props;
  const [naming, setNaming] = useState(false);
  const [snapName, setSnapName] = useState("");
  const [mode, setMode] = useState(0);
  const [fromBar, setFromBar] = useState("1");
  const [toBar, setToBar] = useState("8");
  const [refusal, setRefusal] = useState("");
  const group = useRef<HTMLDivElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (naming) nameInput.current?.select();
  }, [naming]);

  const startNaming = () => {
    setRefusal("");
    setSnapName(`Reference ${snapshots.list.length + 1}`);
    setNaming(true);
  };
  const capture = () => {
    setNaming(false);
    const name = snapName.trim();
    if (name === "") return;
    const m = liveConnected ? mode : 0;
    const { from, to } = barRange(fromBar, toBar);
    const how: CaptureHow = m === 1 ? { kind: "loop" } : m === 2 ? { kind: "bars", from, to } : { kind: "seconds" };
    setRefusal("");
    const answer = props.onCapture(name, how);
    if (answer instanceof Promise) void answer.then((text) => text !== null && setRefusal(text));
  };
  const enterCaptures = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      capture();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setNaming(false);
    }
  };

  const peerNames = props.peers.map((p) => p.name);
  const pill = referencePill(props.refSource, props.refPeer, props.refSnapshot, peerNames, peerNames.length > 0 || snapshots.list.length > 0);
  const pillPeer = props.peers.find((p) => p.name === props.refPeer);

  let area;
  if (snapshots.capturing) {
    area = (
      <div className="toggle toggle--on toggle--warn capture" title={`Capturing ${snapshots.name}: ${snapshots.source}`}>
        <span className="capture__bar" style={{ transform: `scaleX(${Math.min(1, Math.max(0, snapshots.progress)).toFixed(3)})` }} />
        <span className="capture__text">
          {snapshots.waiting ? "Waiting for Live…" : `Capturing ${Math.round(snapshots.progress * 100)}%`}
        </span>
      </div>
    );
  } else if (naming) {
    area = (
      <div
        className="capture__naming"
        onBlur={(e) => {
          if (group.current !== null && !group.current.contains(e.relatedTarget as Node | null)) setNaming(false);
        }}
      >
        <input
          ref={nameInput}
          className="name-input name-input--snap"
          type="text"
          value={snapName}
          maxLength={nameLimits.capture}
          placeholder="name, then Enter"
          aria-label="Snapshot name, Enter to capture"
          autoFocus
          spellCheck={false}
          onChange={(e) => setSnapName(e.currentTarget.value)}
          onKeyDown={enterCaptures}
        />
        {liveConnected && (
          <div
            className="capture__range"
            title="What to average: the next ten seconds, Live's loop brace, or bars played by Live from the start"
          >
            <Segmented label="Capture length" options={captureModes} index={mode} onChange={setMode} />
            {mode === 2 && (
              <>
                <input
                  className="name-input name-input--bar"
                  type="text"
                  inputMode="numeric"
                  aria-label="From bar"
                  value={fromBar}
                  onChange={(e) => setFromBar(e.currentTarget.value)}
                  onKeyDown={(e) => e.key === "Escape" && setNaming(false)}
                />
                <span className="capture__to">to</span>
                <input
                  className="name-input name-input--bar"
                  type="text"
                  inputMode="numeric"
                  aria-label="To bar"
                  value={toBar}
                  onChange={(e) => setToBar(e.currentTarget.value)}
                  onKeyDown={enterCaptures}
                />
              </>
            )}
            <button type="button" className="toggle toggle--primary" onClick={capture}>
              Go
            </button>
          </div>
        )}
      </div>
    );
  } else {
    area = (
      <>
        <button
          type="button"
          className="toggle compare__snap"
          aria-label="Snapshot"
          title="Play the track you want to match, press Snapshot, name it and press Enter. Ten seconds are averaged and saved."
          onClick={startNaming}
        >
          <span className="compare__snapicon" aria-hidden="true">
            ◎
          </span>
          <span className="compare__snaplabel">Snapshot</span>
        </button>
        {refusal !== "" && (
          <span className="capture__text capture__text--refused" role="alert">
            {refusal}
          </span>
        )}
      </>
    );
  }

  return (
    <div className="compare" role="group" aria-label="Compare with another track" ref={group}>
      <span className="name-wrap" title="This instance's name, as the other Orvelline instances see it">
        <span className="swatch" style={{ background: props.selfColour }} />
        <NameField
          className="name-input"
          value={selfName}
          maxLength={nameLimits.instance}
          placeholder="name this track"
          ariaLabel="Instance name"
          onCommit={(text) => {
            const t = text.trim();
            if (t !== "" && t !== selfName) props.onRename(t);
          }}
        />
      </span>
      <ComparePicker
        peers={props.peers}
        snapshots={snapshots.list}
        snapshotColour={props.snapshotColour}
        reference={referenceOf(props.refPeer, props.refSnapshot)}
        onReference={props.onSelect}
        hiddenPeers={props.hiddenPeers}
        onTogglePeer={props.onTogglePeer}
        overlaySnaps={props.overlaySnaps}
        onToggleSnapshot={props.onToggleSnapshot}
        onSetSnapshots={props.onSetSnapshots}
        refSource={props.refSource}
        onRenameSnapshot={props.onRenameSnapshot}
        onDeleteSnapshot={props.onDeleteSnapshot}
      />
      {area}
      <span className={`pill${pill.modifier !== "" ? ` ${pill.modifier}` : ""}`} title={pill.title}>
        {pillPeer !== undefined && <span className="swatch" style={{ background: pillPeer.colour }} />}
        <span className="pill__text">{pill.text}</span>
      </span>
    </div>
  );
}
