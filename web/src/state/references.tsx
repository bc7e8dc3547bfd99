// This instance, the other instances and the reference choice: the held
// PeersInfo, the pending choice shown until the meters agree with it, the
// snapshots and the overlaid ones, which follow a renamed or deleted
// snapshot.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  getPeers,
  isCaptureRefused,
  nameInstance,
  setPeerReference,
  setSnapshotReference,
  snapshotCapture,
  snapshotDelete,
  snapshotRename,
  type CaptureHow,
} from "../backend/backend";
import type { PeerEntry, PeersInfo, SnapshotsStatus } from "../backend/records";
import { usePeers, useReference, useSnapshots, type ReferenceState } from "../backend/stores";
import { settlePending, snapshotColour } from "../shell/shell";
import { parseReference, toggled } from "../snapshots/snapshots";

export interface References {
  peersInfo: PeersInfo | null;
  // this instance's name ("" until it is known)
  instanceName: string;
  renameInstance: (name: string) => void;
  reference: ReferenceState;
  snapshots: SnapshotsStatus;
  // the spectrum's peer list while it is non-empty, else the held one
  peers: PeerEntry[];
  // what the picker shows: the pending choice, else what the meters report
  chosen: ReturnType<typeof parseReference>;
  chooseReference: (choice: string) => void;
  captureSnapshot: (name: string, how: CaptureHow) => Promise<string | null>;
  overlaySnaps: ReadonlySet<string>;
  overlays: string[];
  setOverlays: (names: string[]) => void;
  toggleSnapshot: (name: string) => void;
  renameSnapshot: (name: string, newName: string) => void;
  deleteSnapshot: (name: string) => void;
  colourOf: (name: string) => string;
}

const ReferencesContext = createContext<References | null>(null);

export function ReferencesProvider({ children }: { children: ReactNode }) {
  const [peersInfo, setPeersInfo] = useState<PeersInfo | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [overlaySnaps, setOverlaySnaps] = useState<Set<string>>(() => new Set());
  const reference = useReference();
  const spectrumPeers = usePeers();
  const snapshots = useSnapshots();

  useEffect(() => {
    let live = true;
    void getPeers().then((reply) => live && reply !== null && setPeersInfo(reply));
    return () => {
      live = false;
    };
  }, []);

  // A pending reference choice shows until the meters agree with it.
  useEffect(() => {
    setPending((p) => settlePending(p, reference.refSnapshot, reference.refPeer));
  }, [reference.refSnapshot, reference.refPeer]);

  const renameInstance = useCallback((name: string) => {
    void nameInstance(name).then((reply) => reply !== null && setPeersInfo(reply));
  }, []);

  const chooseReference = useCallback((choice: string) => {
    setPending(choice);
    const done = (reply: PeersInfo | null) => reply !== null && setPeersInfo(reply);
    if (choice.startsWith("snap:")) void setSnapshotReference(choice.slice(5)).then(done);
    else void setPeerReference(choice.startsWith("peer:") ? choice.slice(5) : "").then(done);
  }, []);

  const captureSnapshot = useCallback(async (name: string, how: CaptureHow) => {
    const reply = await snapshotCapture(name, how);
    return isCaptureRefused(reply) ? reply.error : null;
  }, []);

  const setOverlays = useCallback((names: string[]) => setOverlaySnaps(new Set(names)), []);
  const toggleSnapshot = useCallback((name: string) => setOverlaySnaps((s) => toggled(s, name)), []);
  // The overlays follow a renamed or deleted snapshot.
  const renameSnapshot = useCallback((name: string, newName: string) => {
    void snapshotRename(name, newName);
    setOverlaySnaps((s) => (s.has(name) ? new Set([...s].map((n) => (n === name ? newName : n))) : s));
  }, []);
  const deleteSnapshot = useCallback((name: string) => {
    void snapshotDelete(name);
    setOverlaySnaps((s) => (s.has(name) ? new Set([...s].filter((n) => n !== name)) : s));
  }, []);

  const overlays = useMemo(() => [...overlaySnaps], [overlaySnaps]);
  const colourOf = useCallback((name: string) => snapshotColour(name, snapshots.list), [snapshots.list]);
  const peers = spectrumPeers.length > 0 ? spectrumPeers : (peersInfo?.peers ?? []);
  const pickerValue =
    pending ?? (reference.refSnapshot !== "" || snapshots.wanted !== ""
      ? `snap:${snapshots.wanted !== "" ? snapshots.wanted : reference.refSnapshot}`
      : (reference.refPeer || peersInfo?.refPeer) ? `peer:${reference.refPeer || peersInfo?.refPeer}` : "");
  const chosen = useMemo(() => parseReference(pickerValue), [pickerValue]);

  const value = useMemo<References>(
    () => ({
      peersInfo,
      instanceName: peersInfo?.self.name ?? "",
      renameInstance,
      reference,
      snapshots,
      peers,
      chosen,
      chooseReference,
      captureSnapshot,
      overlaySnaps,
      overlays,
      setOverlays,
      toggleSnapshot,
      renameSnapshot,
      deleteSnapshot,
      colourOf,
    }),
    [peersInfo, renameInstance, reference, snapshots, peers, chosen, chooseReference, captureSnapshot, overlaySnaps, overlays, setOverlays, toggleSnapshot, renameSnapshot, deleteSnapshot, colourOf],
  );
  return <ReferencesContext.Provider value={value}>{children}</ReferencesContext.Provider>;
}

export function useReferences(): References {
  const r = useContext(ReferencesContext);
  if (r === null) throw new Error("useReferences outside the references provider");
  return r;
}
