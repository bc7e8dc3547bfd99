// The link upkeep: the bridge's status at start and after each ping (every
// 2 s while the Live dialog is open, every 6 s while it is closed), the
// automatic Find my track once per connection, and the name of Live's Main
// track while connected. The status sits in a store, so any view can ask
// whether Live is connected; the rest is the Live provider's.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { hasBackend } from "../backend/bridge";
import { findMyTrack, getPeers, getRouting, livePing, liveStatus, type LiveStatus } from "../backend/backend";
import {
  autoFindDue,
  autoFindRename,
  connectionText,
  demoConnectionText,
  isDefaultName,
  mainTrackMs,
  pingClosedMs,
  pingOpenMs,
  settingsStatusText,
} from "../live/live";
import { usePlaying, useStoreSelector, ValueStore } from "../backend/stores";
import { selfIsBus } from "../shell/shell";
import { useReferences } from "./references";
import { useWorkspace } from "./workspace";

export const liveStatusStore = new ValueStore<LiveStatus | null>(null);

export function useLiveConnected(): boolean {
  return useStoreSelector(liveStatusStore, (s) => s?.connected ?? false);
}

export const useLiveStatus = (): LiveStatus | null => useStoreSelector(liveStatusStore, (s) => s);

const keep = (s: LiveStatus | null) => {
  if (s !== null) liveStatusStore.set(s);
  return s;
};

// One ping; a non-null answer becomes the status.
export const pingLive = (): Promise<LiveStatus | null> => livePing().then(keep);
export const keepLiveStatus = keep;

export interface LiveUpkeepInput {
  panelOpen: boolean;
  // The instance's name, null until it has arrived.
  selfName: string | null;
  playing: boolean;
  onRename: (name: string) => void;
}

export interface LiveUpkeep {
  status: LiveStatus | null;
  connected: boolean;
  mainName: string;
  connectionText: string;
  settingsText: string;
}

export function useLiveUpkeep({ panelOpen, selfName, playing, onRename }: LiveUpkeepInput): LiveUpkeep {
  const status = useLiveStatus();
  const connected = status?.connected ?? false;
  const [mainName, setMainName] = useState("");

  // Status and a ping at start and at each opening and closing of the dialog,
  // then pings at the dialog's period.
  useEffect(() => {
    let live = true;
    void liveStatus().then((s) => live && keep(s));
    void pingLive();
    const timer = setInterval(() => void pingLive(), panelOpen ? pingOpenMs : pingClosedMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [panelOpen]);

  // The automatic Find my track, at most once per connection.
  const autoFound = useRef(false);
  const nameNow = useRef(selfName);
  nameNow.current = selfName;
  const rename = useRef(onRename);
  rename.current = onRename;
  const defaultName = isDefaultName(selfName);
  useEffect(() => {
    if (!connected) {
      autoFound.current = false;
      return;
    }
    if (!autoFindDue({ connected, done: autoFound.current, playing, defaultName, backend: hasBackend() })) return;
    autoFound.current = true;
    void findMyTrack().then(async (r) => {
      // The name is looked at again as the answer comes: one typed meanwhile
      // stays. A name that has still not arrived is asked for.
      let name = nameNow.current;
      if (name === null) name = (await getPeers())?.self.name ?? null;
      const to = autoFindRename(r, name);
      if (to !== null) rename.current(to);
    });
  }, [connected, playing, defaultName]);

  // The Main track's name while connected.
  useEffect(() => {
    if (!connected) return;
    let live = true;
    const ask = () =>
      void getRouting().then((r) => {
        if (live && r?.master) setMainName(r.master.name);
      });
    ask();
    const timer = setInterval(ask, mainTrackMs);
    return () => {
      live = false;
      clearInterval(timer);
      setMainName("");
    };
  }, [connected]);

  return { status, connected, mainName, connectionText: connectionText(status, playing), settingsText: settingsStatusText(status) };
}


const LiveContext = createContext<LiveUpkeep | null>(null);

// Keeps the link for the page's life: the dialog's open state sets the ping
// period, and this instance's name takes part in Find my track.
export function LiveProvider({ children }: { children: ReactNode }) {
  const { liveOpen } = useWorkspace();
  const { peersInfo, renameInstance } = useReferences();
  const playing = usePlaying();
  const live = useLiveUpkeep({ panelOpen: liveOpen, selfName: peersInfo?.self.name ?? null, playing, onRename: renameInstance });
  return <LiveContext.Provider value={live}>{children}</LiveContext.Provider>;
}

export function useLive(): LiveUpkeep {
  const l = useContext(LiveContext);
  if (l === null) throw new Error("useLive outside the Live provider");
  return l;
}

// The Live line the assistant is given: the link's state, or in the preview's
// demonstration chat the demonstration's.
export function useLiveLine(): string {
  const { query } = useWorkspace();
  const live = useLive();
  return !hasBackend() && query.demo === "chat" ? demoConnectionText : live.connectionText;
}

// Whether this instance is the mix bus (by Live's Main track while Live names
// one, else by its own name).
export function useSelfIsBus(): boolean {
  const { instanceName } = useReferences();
  return selfIsBus(instanceName, useLive().mainName);
}
