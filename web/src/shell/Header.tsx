// The page's header: the logo and titles, the transport pill, the instance's
// name, the reference picker and the capture group on the left; the tab bar
// in the centre (tabs layout); the altering notice, the Live pill, the alerts
// and the settings cog on the right.
import { useCallback } from "react";
import { TabBar } from "../controls";
import { toggled } from "../snapshots/snapshots";
import { usePanes } from "../state/analyserPanes";
import { useCardSettings } from "../state/cardSettings";
import { useLive, useSelfIsBus } from "../state/liveLink";
import { useMonitor } from "../state/monitorRelays";
import { useReferences } from "../state/references";
import { useWorkspace } from "../state/workspace";
import { Alerts } from "../views/AlertsPill";
import { AlteringNotice } from "../views/AlteringNotice";
import { CompareBar } from "../views/CompareBar";
import { LivePill } from "../views/LivePill";
import { SettingsCog } from "../views/SettingsCog";
import { TransportPill } from "../views/TransportPill";
import { workspaceTabs, type TabId } from "./shell";

export function Header() {
  const w = useWorkspace();
  const refs = useReferences();
  const panes = usePanes();
  const live = useLive();
  const monitor = useMonitor();
  const isBus = useSelfIsBus();
  const { alertTarget } = useCardSettings();
  const { hiddenPeers, setHiddenPeers } = panes;
  const togglePeer = useCallback((name: string) => setHiddenPeers(toggled(hiddenPeers, name)), [hiddenPeers, setHiddenPeers]);
  const simulate = monitor.simulate;
  return (
    <header className="header header--3">
      <div className="header__side header__side--left">
        <img className="header__icon" src="./quib-head.png" alt="VornLabs" draggable={false} />
        <span className="header__titles">
          <span className="header__product">Orvelline</span>
          <span className="header__brand">VornLabs</span>
        </span>
        <TransportPill />
        <CompareBar
          selfName={refs.instanceName}
          selfColour={refs.peersInfo?.self.colour ?? "#888888"}
          peers={refs.peers}
          refPeer={refs.chosen.kind === "peer" ? refs.chosen.name : ""}
          refSnapshot={refs.chosen.kind === "snapshot" ? refs.chosen.name : ""}
          refSource={refs.reference.refSource}
          snapshots={refs.snapshots}
          onRename={refs.renameInstance}
          onSelect={refs.chooseReference}
          onCapture={refs.captureSnapshot}
          liveConnected={live.connected}
          hiddenPeers={hiddenPeers}
          onTogglePeer={togglePeer}
          overlaySnaps={refs.overlaySnaps}
          onToggleSnapshot={refs.toggleSnapshot}
          onSetSnapshots={refs.setOverlays}
          snapshotColour={refs.colourOf}
          onRenameSnapshot={refs.renameSnapshot}
          onDeleteSnapshot={refs.deleteSnapshot}
        />
      </div>
      <div className="header__centre">
        {w.layout === "tabs" && (
          <TabBar tabs={workspaceTabs} value={w.tab} onChange={(id) => w.setTab(id as TabId)} label="Workspace" idPrefix="ovl" />
        )}
      </div>
      <div className="header__side header__side--right">
        <AlteringNotice relays={monitor} />
        <LivePill status={live.status} onClick={() => w.setLiveOpen(true)} />
        <Alerts
          hiddenPeers={hiddenPeers}
          overlayNames={refs.overlays}
          target={alertTarget}
          selfIsBus={isBus}
          scenario={simulate.index}
          scenarioNames={simulate.choices}
          onScenario={simulate.setIndex}
          onOverlays={refs.setOverlays}
          focusPanel={w.focusPanel}
        />
        <SettingsCog open={w.settingsOpen !== false} onOpen={() => w.setSettingsOpen(true)} />
      </div>
    </header>
  );
}
