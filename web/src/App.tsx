// The page's root: the workspace state, the parameter relays, the two feeds,
// the header and the seven cards in one of three layouts.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { hasBackend, useComboRelay, useSliderRelay, useToggleRelay } from "./backend/bridge";
import { PanelInfo, Segmented, TabBar, Toggle } from "./controls";
import {
  findMyTrack,
  getInfo,
  getPeers,
  installLiveScript,
  isCaptureRefused,
  nameInstance,
  openFolder,
  resolveExperiment,
  saveDebugReport,
  setLivePort,
  setPeerReference,
  setSnapshotReference,
  snapshotCapture,
  snapshotDelete,
  snapshotRename,
  startExperiment,
  testLiveLink,
  traceLine,
  type CaptureHow,
} from "./backend/backend";
import { useAssistantSettings } from "./assistant/useAssistantSettings";
import { AssistantSettingsSection } from "./assistant/views/AssistantSettingsSection";
import { parseReference, toggled } from "./snapshots/snapshots";
import { CompareBar } from "./views/CompareBar";
import { LiveSnapshotEnvelope } from "./views/SnapshotEnvelope";
import { LiveSnapshotMatch } from "./views/SnapshotMatch";
import { setScope, startKeyCapture, useMeterFeed, useSpectrumFeed } from "./backend/feeds";
import { isPanelId } from "./shell/panelHelp";
import { scopePayload } from "./measure/readouts";
import type { SettingsOpen } from "./shell/settings";
import { HostLoad } from "./views/HostLoad";
import { PhasePanel } from "./views/PhasePanel";
import { LiveLowEndPanel } from "./views/LowEndPanel";
import { EqAdviceView } from "./views/EqView";
import { SettingsCog } from "./views/SettingsCog";
import { SettingsDialog, SettingsFacts } from "./views/SettingsDialog";
import { ProjectSection } from "./assistant/views/ProjectSettings";
import { cutZoneWith, useMonitorRelays } from "./state/monitorRelays";
import { TransportPill } from "./views/TransportPill";
import { WavePane, useFirstReferenceSwitch, type WaveSettings } from "./views/WavePane";
import type { MetersEvent, PeersInfo, SpectrumEvent } from "./backend/records";
import {
  debugNoteText,
  focusTarget,
  pageVersion,
  productInfo,
  readQuery,
  readStored,
  selfIsBus,
  settlePending,
  snapshotColour,
  startingTab,
  storageKeys,
  workspaceTabs,
  writeStored,
  type TabId,
} from "./shell/shell";
import { applyTheme, isThemeId, loadTheme, themes, type ThemeId } from "./shell/themes";
import { AlteringNotice } from "./views/AlteringNotice";
import { BandsCard } from "./views/BandsCard";
import { KeyCard } from "./views/KeyView";
import { LevelMatch } from "./views/LevelMatch";
import { LoudnessCard } from "./views/LoudnessCard";
import { MonitorBar } from "./views/MonitorBar";
import { Alerts } from "./views/AlertsPill";
import { DepthCard } from "./views/DepthCard";
import { StagePane } from "./views/StageView";
import { findTarget } from "./measure/loudness";
import { demoConnectionText } from "./live/live";
import { keepLiveStatus, pingLive, useLiveUpkeep } from "./state/liveLink";
import { beatGate, metersStore, pushMeters, pushSpectrum, spectrumStore, usePeers, usePlaying, useReference, useSnapshots, ValueStore } from "./backend/stores";
import { LivePanel } from "./views/LivePanel";
import { LivePill } from "./views/LivePill";
import { useAnalyserPanes } from "./state/analyserPanes";
import { SpacePane } from "./views/SpacePane";
import { SpectrumPane } from "./views/SpectrumPane";
import { AssistantContent } from "./assistant/views/AssistantContent";

export function describeReply(reply: unknown): string {
  if (typeof reply === "string") return reply;
  if (reply !== null && typeof reply === "object") {
    const info = reply as Record<string, unknown>;
    if (typeof info.name === "string" && typeof info.version === "string")
      return [info.name, info.version, info.format, info.host].filter((p) => typeof p === "string" && p !== "").join(" · ");
  }
  return JSON.stringify(reply) ?? String(reply);
}

export function formatDecibels(db: number): string {
  return `${db.toFixed(1)} dB`;
}


type Display = "wave" | "spectrum" | "space" | "stage";
const displays: { id: Display; label: string }[] = [
  { id: "wave", label: "Wave" },
  { id: "spectrum", label: "Spectrum" },
  { id: "space", label: "Space" },
  { id: "stage", label: "Stage" },
];

interface CardSpec {
  id: TabId;
  modifier: string;
  title?: string;
  note?: string;
}

const cards: Record<TabId, CardSpec> = {
  analyser: { id: "analyser", modifier: "card--scope" },
  phase: { id: "phase", modifier: "card--phase", title: "Phase", note: "post-filter output" },
  loudness: { id: "loudness", modifier: "card--loudness", title: "Loudness & peaks" },
  key: { id: "key", modifier: "card--key", title: "Key", note: "Krumhansl profile match on the output" },
  depth: {
    id: "depth",
    modifier: "card--depth",
    title: "Depth & competition",
    note: "front / back cues · shared energy with the reference",
  },
  bands: { id: "bands", modifier: "card--bands", title: "Bands", note: "double-click a knob to reset · shift for fine" },
  assistant: {
    id: "assistant",
    modifier: "card--assistant",
    title: "Assistant",
    note: "Your mix engineer, listening through Orvelline",
  },
};

// A store's status for the GUI check: the events it has received and a
// summary of the newest, read twice a second.
function useStoreStatus<T>(store: ValueStore<T>, describe: (value: T, frames: number) => object): string {
  const [status, setStatus] = useState("");
  useEffect(() => {
    let frames = 0;
    const leave = store.subscribe(() => ++frames);
    const show = () => setStatus(JSON.stringify(describe(store.get(), frames)));
    show();
    const timer = setInterval(show, 500);
    return () => {
      leave();
      clearInterval(timer);
    };
    // describe is a module-level function: the store alone decides.
  }, [store]);
  return status;
}

// Where an element sits on the page, for the GUI checks.
function placeOf(selector: string): number[] | null {
  const el = document.querySelector(selector);
  if (el === null) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
}

// The newest meters frame's figures, the page's background and where its
// canvas views and the Phase tab sit.
const meterStatus = (m: MetersEvent, frames: number) => ({
  frames,
  hostMs: m.hostMs,
  spectrumMs: m.hostBreakdown.spectrum,
  scope: m.scope.length,
  wave: m.wave.length,
  refSource: m.refSource,
  refPeer: m.refPeer,
  sigNum: m.transport.sigNum,
  waveMs: m.waveMs,
  background: getComputedStyle(document.body).backgroundColor,
  waveCanvas: placeOf(".osc__canvas"),
  scopeCanvas: placeOf(".scope__canvas"),
  phaseTab: placeOf("#ovl-tab-phase"),
});

// ...with the Spectrum pane's legend info and where the two plots sit.
const spectrumStatus = (s: SpectrumEvent | null, frames: number) => ({
  frames,
  bins: s?.bins ?? 0,
  avg: s?.avg.length ?? 0,
  spaceL: s?.spaceL?.length ?? 0,
  key: s ? { capturing: s.key.capturing, progress: s.key.progress, valid: s.key.valid, index: s.key.index } : null,
  legend: document.querySelector(".pane--spectrum .plotkey__info")?.textContent ?? null,
  spectrumCanvas: placeOf(".spec__canvas"),
  spaceCanvas: placeOf(".space__canvas"),
});

// What the editor's GUI check reads and drives (tests/gui): the version, the
// plug-in's info reply, the output gain through its relay, what the meters
// and spectrum stores have received, and a key capture of 2 s.
function PluginCheck({ version, info }: { version: string; info: string }) {
  const gain = useSliderRelay("output.gain", "lin", { start: -24, end: 24, value: 0 });
  const meters = useStoreStatus(metersStore, meterStatus);
  const spectrum = useStoreStatus(spectrumStore, spectrumStatus);
  return (
    <div className="app__check" hidden>
      <span id="orv-version">{version === "dev" ? "preview" : `v${version}`}</span>
      <span id="orv-info">{info}</span>
      <span id="orv-meters">{meters}</span>
      <span id="orv-spectrum">{spectrum}</span>
      <button id="orv-key-capture" type="button" onClick={() => void startKeyCapture(2)} />
      <input
        id="orv-output-gain-input"
        type="range"
        min={0}
        max={1}
        step={0.001}
        value={gain.norm}
        onChange={(e) => gain.setNorm(Number(e.currentTarget.value))}
        onPointerDown={gain.dragStart}
        onPointerUp={gain.dragEnd}
      />
      <output id="orv-output-gain">{formatDecibels(gain.value)}</output>
    </div>
  );
}

// The relays a tab opened later binds, read back for the editor's checks: each
// must show the plug-in's current value at once, not its fallback.
function LateRelayCheck() {
  const gain = useSliderRelay("output.gain", "lin", { start: -24, end: 24, value: -99 });
  const match = useToggleRelay("levelmatch", false);
  const simulate = useComboRelay("simulate", ["(fallback)"], 0);
  return (
    <div className="app__check" hidden>
      <output id="orv-late-gain">{formatDecibels(gain.value)}</output>
      <output id="orv-late-match">{String(match.value)}</output>
      <output id="orv-late-simulate">{simulate.choices[simulate.index] ?? ""}</output>
    </div>
  );
}

export function App() {
  const query = useMemo(() => readQuery(window.location.search), []);
  const layout = query.layout;
  const preview = !hasBackend();
  const [theme, setTheme] = useState<ThemeId>(() => loadTheme());
  const [tab, setTabState] = useState<TabId>(() => startingTab(query.tab, readStored(storageKeys.tab)));
  const [cardFocus, setCardFocus] = useState<TabId | null>(null);
  const [displayFocus, setDisplayFocus] = useState<"spectrum" | "space" | null>(null);
  const [shown, setShown] = useState<Record<Display, boolean>>({ wave: true, spectrum: true, space: true, stage: false });
  const [focusDisplay, setFocusDisplay] = useState<Display>("spectrum");
  const [beat, setBeat] = useState(0);
  const [hold, setHold] = useState(false);
  const [wave, setWave] = useState<WaveSettings>({ view: "lr", time: "100ms", zoom: 1, trigger: true });
  const [info, setInfo] = useState<unknown>(null);
  const [infoText, setInfoText] = useState(preview ? "Preview: the plug-in is not connected." : "Asking the plug-in…");
  const [peersInfo, setPeersInfo] = useState<PeersInfo | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [debugNote, setDebugNote] = useState<{ text: string; dir: string } | null>(null);
  const [settingsOpen, setSettingsOpen] = useState<SettingsOpen>(false);
  const [liveOpen, setLiveOpen] = useState(false);
  const [overlaySnaps, setOverlaySnaps] = useState<Set<string>>(() => new Set());
  const assistantSettings = useAssistantSettings();

  useLayoutEffect(() => applyTheme(theme), [theme]);
  const chooseTheme = useCallback((id: string) => isThemeId(id) && setTheme(id), []);
  // The monitoring chain's relays, shared by the Bands card, the monitor bar
  // and the header's notice.
  const monitor = useMonitorRelays();
  // The loudness target (also for the alerts), the RMS scale and the key
  // capture's length live for the page's life.
  const [targetId, setTargetId] = useState("none");
  const [kScale, setKScale] = useState(0);
  const [keySeconds, setKeySeconds] = useState(10);
  const onCutZone = cutZoneWith(monitor);

  // The plug-in's scope settings follow the Wave pane and the beat gate.
  useEffect(() => {
    void setScope(scopePayload(wave.time, wave.trigger, beat, wave.view));
  }, [wave.time, wave.trigger, wave.view, beat]);
  const showReference = useCallback(() => setWave((w) => ({ ...w, view: "ref" })), []);
  useFirstReferenceSwitch(showReference);

  useMeterFeed(pushMeters);
  useSpectrumFeed(pushSpectrum);
  const reference = useReference();
  const spectrumPeers = usePeers();
  const snapshots = useSnapshots();

  const setTab = useCallback((next: TabId) => {
    setTabState(next);
    writeStored(storageKeys.tab, next);
  }, []);

  useEffect(() => {
    let live = true;
    void getInfo().then((reply) => {
      if (!live || reply === null) return;
      setInfo(reply);
      setInfoText(describeReply(reply));
    });
    void getPeers().then((reply) => live && reply !== null && setPeersInfo(reply));
    return () => {
      live = false;
    };
  }, []);

  // The beat gate follows the Beat choice; each change goes into the trace.
  const lastBeat = useRef(beat);
  useEffect(() => {
    beatGate(beat === 0 ? null : beat);
    if (lastBeat.current === beat) return;
    lastBeat.current = beat;
    traceLine(beat === 0 ? "beat gate free" : `beat gate ${beat}`);
  }, [beat]);

  // Each change of the simulate choice goes into the trace.
  const simulate = monitor.simulate;
  const scenario = simulate.choices[simulate.index] ?? "";
  const lastScenario = useRef(scenario);
  useEffect(() => {
    if (lastScenario.current === scenario) return;
    lastScenario.current = scenario;
    traceLine(`scenario ${scenario}`);
  }, [scenario]);

  // A pending reference choice shows until the meters agree with it.
  useEffect(() => {
    setPending((p) => settlePending(p, reference.refSnapshot, reference.refPeer));
  }, [reference.refSnapshot, reference.refPeer]);

  const version = pageVersion(
    info !== null && typeof info === "object" ? (info as Record<string, unknown>).version : undefined,
  );
  const infoFormat =
    info !== null && typeof info === "object" && typeof (info as Record<string, unknown>).format === "string"
      ? ((info as Record<string, unknown>).format as string)
      : "";
  const instanceName = peersInfo?.self.name ?? "";
  const renameInstance = useCallback((name: string) => {
    void nameInstance(name).then((reply) => reply !== null && setPeersInfo(reply));
  }, []);
  const playing = usePlaying();
  const live = useLiveUpkeep({ panelOpen: liveOpen, selfName: peersInfo?.self.name ?? null, playing, onRename: renameInstance });
  const liveConnected = live.connected;
  const liveLine = preview && query.demo === "chat" ? demoConnectionText : live.connectionText;
  const isBus = selfIsBus(instanceName, live.mainName);
  const peers = spectrumPeers.length > 0 ? spectrumPeers : (peersInfo?.peers ?? []);
  const overlays = useMemo(() => [...overlaySnaps], [overlaySnaps]);
  const panes = useAnalyserPanes(shown.space, peers.map((p) => p.name), overlays);
  const hiddenPeers = panes.hiddenPeers;
  const colourOf = useCallback((name: string) => snapshotColour(name, snapshots.list), [snapshots.list]);
  const setOverlays = useCallback((names: string[]) => setOverlaySnaps(new Set(names)), []);
  const target = findTarget(targetId);
  const alertTarget = useMemo(() => (target.lufs === null ? null : { lufs: target.lufs, tp: target.tp }), [target]);
  const pickerValue =
    pending ?? (reference.refSnapshot !== "" || snapshots.wanted !== ""
      ? `snap:${snapshots.wanted !== "" ? snapshots.wanted : reference.refSnapshot}`
      : (reference.refPeer || peersInfo?.refPeer) ? `peer:${reference.refPeer || peersInfo?.refPeer}` : "");

  const chooseReference = useCallback((choice: string) => {
    setPending(choice);
    const done = (reply: PeersInfo | null) => reply !== null && setPeersInfo(reply);
    if (choice.startsWith("snap:")) void setSnapshotReference(choice.slice(5)).then(done);
    else void setPeerReference(choice.startsWith("peer:") ? choice.slice(5) : "").then(done);
  }, []);

  const chosen = parseReference(pickerValue);
  const setHiddenPeers = panes.setHiddenPeers;
  const togglePeer = useCallback(
    (name: string) => setHiddenPeers(toggled(hiddenPeers, name)),
    [hiddenPeers, setHiddenPeers],
  );
  const toggleSnapshot = useCallback((name: string) => setOverlaySnaps((s) => toggled(s, name)), []);
  const captureSnapshot = useCallback(async (name: string, how: CaptureHow) => {
    const reply = await snapshotCapture(name, how);
    return isCaptureRefused(reply) ? reply.error : null;
  }, []);
  // The overlays follow a renamed or deleted snapshot.
  const renameSnapshot = useCallback((name: string, newName: string) => {
    void snapshotRename(name, newName);
    setOverlaySnaps((s) => (s.has(name) ? new Set([...s].map((n) => (n === name ? newName : n))) : s));
  }, []);
  const deleteSnapshot = useCallback((name: string) => {
    void snapshotDelete(name);
    setOverlaySnaps((s) => (s.has(name) ? new Set([...s].filter((n) => n !== name)) : s));
  }, []);

  const saveReport = useCallback(async () => {
    const page = {
      view: wave.view,
      timeBase: wave.time,
      trigger: wave.trigger,
      beatGate: beat,
      hold,
      focus: cardFocus,
      displayFocus,
      showWave: shown.wave,
      showSpectrum: shown.spectrum,
      showSpace: shown.space,
      showStage: shown.stage,
      showPeers: panes.spec.showPeers,
      showCrowd: panes.crowd,
      showRef: panes.spec.showRef,
      hiddenPeers: [...hiddenPeers],
      overlaySnaps: [...overlaySnaps],
      specRange: panes.specRange,
      spaceRange: panes.spaceRange,
      scenario,
      theme,
      liveConnected,
      selfIsBus: isBus,
    };
    const report = await saveDebugReport(page);
    setDebugNote({ text: debugNoteText(report, preview), dir: preview ? "" : report.ok ? report.dir : "" });
  }, [beat, hold, cardFocus, displayFocus, shown, hiddenPeers, overlaySnaps, isBus, preview, scenario, theme, panes, liveConnected, wave]);

  useEffect(() => {
    if (debugNote === null) return;
    const timer = setTimeout(() => setDebugNote(null), 12000);
    return () => clearTimeout(timer);
  }, [debugNote]);

  const saveRef = useRef(saveReport);
  saveRef.current = saveReport;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        setCardFocus((f) => {
          if (f !== null) setDisplayFocus(null);
          return null;
        });
      } else if (e.ctrlKey && e.shiftKey && (e.key === "D" || e.key === "d")) {
        e.preventDefault();
        void saveRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const focusPanel = useCallback(
    (where: string) => {
      const target = focusTarget(where);
      setTab(target.tab);
      if (target.card !== null) setCardFocus(target.card);
      if (target.display !== null) {
        const display = target.display;
        setDisplayFocus(display);
        // A jump to a display that is switched off would show an empty card.
        setShown((s) => (s[display] ? s : { ...s, [display]: true }));
        setFocusDisplay(display);
      }
    },
    [setTab],
  );

  const toggleDisplay = (d: Display) =>
    setShown((s) => {
      const on = Object.values(s).filter(Boolean).length;
      if (s[d] && on <= 1) return s;
      return { ...s, [d]: !s[d] };
    });

  const paneShown = (d: Display): boolean => {
    if (layout === "focus") return focusDisplay === d;
    if (d === "stage") return shown.stage && displayFocus === null;
    return shown[d] && (displayFocus === null || displayFocus === d);
  };
  const has = (d: Display) => paneShown(d);
  const split = (has("space") || has("stage")) && (has("wave") || has("spectrum"));
  const paneClasses = [
    "displays displays--grid",
    split ? "displays--split" : "",
    ...displays.filter((d) => has(d.id)).map((d) => `has-${d.id}`),
  ]
    .filter(Boolean)
    .join(" ");

  const card = (id: TabId, content: ReactNode) => {
    const spec = cards[id];
    const focused = cardFocus === id;
    return (
      <section key={id} className={`card ${spec.modifier}${focused ? " card--focus" : ""}`} data-card={id}>
        {spec.title !== undefined && (
          <div className="card__title">
            {isPanelId(id) && <PanelInfo id={id} />}
            <b>{spec.title}</b>
            {spec.note !== undefined && <span className="card__note">{spec.note}</span>}
            {layout !== "tabs" && (
              <button
                type="button"
                className={`card__focus${focused ? " card__focus--on" : ""}`}
                aria-pressed={focused}
                title={focused ? "Back to all panels (Esc)" : "Fill the window with this panel"}
                aria-label={focused ? "Back to all panels" : "Focus this panel"}
                onClick={() => {
                  setCardFocus(focused ? null : id);
                  setDisplayFocus(null);
                }}
              >
                {focused ? "⤡" : "⤢"}
              </button>
            )}
          </div>
        )}
        {content}
      </section>
    );
  };

  const analyserCard = card(
    "analyser",
    <>
      <div className="hbar" role="toolbar" aria-label="Analyser">
        <div className="hbar__group">
          {layout === "focus" ? (
            <Segmented
              label="Display"
              options={displays.map((d) => d.label)}
              index={displays.findIndex((d) => d.id === focusDisplay)}
              onChange={(i) => setFocusDisplay(displays[i].id)}
            />
          ) : (
            displays.map((d) => <Toggle key={d.id} label={d.label} value={shown[d.id]} onChange={() => toggleDisplay(d.id)} />)
          )}
        </div>
        <div className="hbar__group" title="Beat: update the displays only on this beat of each bar (click again for free running).">
          <span className="hbar__label">Beat</span>
          <Segmented
            label="Update on beat"
            options={["1", "2", "3", "4"]}
            index={beat - 1}
            onChange={(i) => setBeat((current) => (current === i + 1 ? 0 : i + 1))}
          />
        </div>
        <div className="hbar__group" title="Hold freezes the displays">
          <Toggle label={hold ? "Held" : "Hold"} value={hold} onChange={setHold} warn />
        </div>
      </div>
      <div className={paneClasses}>
        {(has("wave") || has("spectrum")) && (
          <div className="displays">
            {has("wave") && <WavePane settings={wave} onChange={setWave} hold={hold} />}
            {has("spectrum") && (
              <SpectrumPane
                panes={panes}
                self={peersInfo?.self ?? null}
                peers={peers}
                overlays={overlays}
                onOverlays={setOverlays}
                snapshotColour={colourOf}
                hold={hold}
                focused={displayFocus === "spectrum"}
                onFocus={(on) => setDisplayFocus(on ? "spectrum" : null)}
              />
            )}
          </div>
        )}
        {(has("space") || has("stage")) && (
          <div className="displays">
            {has("space") && (
              <SpacePane
                panes={panes}
                refIsPeer={reference.refSource === "peer"}
                refSnapshot={reference.refSource === "snapshot" ? reference.refSnapshot : ""}
                bus={isBus}
                snapshotColour={colourOf}
                hold={hold}
                focused={displayFocus === "space"}
                onFocus={(on) => setDisplayFocus(on ? "space" : null)}
              />
            )}
            {has("stage") && (
              <StagePane
                selfName={instanceName}
                selfColour={peersInfo?.self.colour ?? "#7c9bff"}
                hiddenPeers={hiddenPeers}
                overlayNames={overlays}
                snapshots={snapshots.list}
                snapshotColour={colourOf}
                hold={hold}
              />
            )}
          </div>
        )}
      </div>
    </>,
  );
  const cardContent = (id: TabId): ReactNode => {
    if (id === "loudness")
      return (
        <LoudnessCard
          targetId={targetId}
          onTarget={setTargetId}
          kScale={kScale}
          onKScale={setKScale}
          snapshotPanels={
            <>
              <LiveSnapshotMatch snapshots={snapshots} onRename={renameSnapshot} onDelete={deleteSnapshot} />
              <LiveSnapshotEnvelope snapshots={snapshots} names={overlays} />
            </>
          }
        />
      );
    if (id === "assistant")
      return (
        <AssistantContent
          settings={assistantSettings.settings}
          onSetup={() => setSettingsOpen("assistant")}
          instance={instanceName}
          peers={peers.map((p) => p.name)}
          live={liveLine}
          demo={preview && query.demo === "chat"}
        />
      );
    if (id === "key") return <KeyCard seconds={keySeconds} onSeconds={setKeySeconds} tabs={layout === "tabs"} />;
    if (id === "depth")
      return (
        <DepthCard
          onCutZone={onCutZone}
          overlayNames={overlays}
          snapshots={snapshots.list}
          liveConnected={liveConnected}
          eq={<EqAdviceView connected={liveConnected} selfName={instanceName} onGhost={panes.setGhost} />}
        />
      );
    return null;
  };
  const phaseCard = card(
    "phase",
    <>
      <MonitorBar relays={monitor} readout={<LevelMatch levelMatch={monitor.levelMatch.value} />} />
      <PhasePanel
        lowEnd={
          <LiveLowEndPanel
            live={{ connected: liveConnected, selfName: instanceName }}
            onExperiment={startExperiment}
            onResolve={resolveExperiment}
          />
        }
      />
    </>,
  );
  const plain = (id: TabId) => (id === "bands" ? bandsCard : id === "phase" ? phaseCard : card(id, cardContent(id)));
  // The tabs layout's Bands card also shows a spectrum view (zones on, peers
  // off); it goes in the slot below.
  const bandsSpectrum: ReactNode = null;
  const bandsCard = card(
    "bands",
    <>
      <BandsCard relays={monitor} spectrum={layout === "tabs" ? bandsSpectrum : undefined} />
      <LateRelayCheck />
    </>,
  );

  let main: ReactNode;
  const focusClass = cardFocus !== null ? " main--focus" : "";
  if (layout === "tabs") {
    main = (
      <main
        className={`main main--tabs main--one${focusClass}`}
        role="tabpanel"
        id={`ovl-panel-${tab}`}
        aria-labelledby={`ovl-tab-${tab}`}
      >
        {tab === "analyser" ? analyserCard : plain(tab)}
      </main>
    );
  } else if (layout === "grid") {
    main = (
      <main className={`main${focusClass}`}>
        {analyserCard}
        <div className="column">{(["phase", "loudness", "key", "depth"] as TabId[]).map(plain)}</div>
        {bandsCard}
      </main>
    );
  } else {
    main = (
      <main className={`main main--rail${focusClass}`}>
        {analyserCard}
        <aside className="rail">{(["phase", "loudness", "key", "depth"] as TabId[]).map(plain)}</aside>
        {bandsCard}
      </main>
    );
  }

  return (
    <div className="app app--orvelline" data-layout={layout}>
      <header className="header header--3">
        <div className="header__side header__side--left">
          <img className="header__icon" src="./quib-head.png" alt="VornLabs" draggable={false} />
          <span className="header__titles">
            <span className="header__product">Orvelline</span>
            <span className="header__brand">VornLabs</span>
          </span>
          <TransportPill />
          <CompareBar
            selfName={instanceName}
            selfColour={peersInfo?.self.colour ?? "#888888"}
            peers={peers}
            refPeer={chosen.kind === "peer" ? chosen.name : ""}
            refSnapshot={chosen.kind === "snapshot" ? chosen.name : ""}
            refSource={reference.refSource}
            snapshots={snapshots}
            onRename={renameInstance}
            onSelect={chooseReference}
            onCapture={captureSnapshot}
            liveConnected={liveConnected}
            hiddenPeers={hiddenPeers}
            onTogglePeer={togglePeer}
            overlaySnaps={overlaySnaps}
            onToggleSnapshot={toggleSnapshot}
            onSetSnapshots={setOverlays}
            snapshotColour={colourOf}
            onRenameSnapshot={renameSnapshot}
            onDeleteSnapshot={deleteSnapshot}
          />
        </div>
        <div className="header__centre">
          {layout === "tabs" && (
            <TabBar tabs={workspaceTabs} value={tab} onChange={(id) => setTab(id as TabId)} label="Workspace" idPrefix="ovl" />
          )}
        </div>
        <div className="header__side header__side--right">
          <AlteringNotice relays={monitor} />
          <LivePill status={live.status} onClick={() => setLiveOpen(true)} />
          <Alerts
            hiddenPeers={hiddenPeers}
            overlayNames={overlays}
            target={alertTarget}
            selfIsBus={isBus}
            scenario={simulate.index}
            scenarioNames={simulate.choices}
            onScenario={simulate.setIndex}
            onOverlays={setOverlays}
            focusPanel={focusPanel}
          />
          <SettingsCog open={settingsOpen !== false} onOpen={() => setSettingsOpen(true)} />
        </div>
      </header>
      {debugNote !== null && (
        <div className="debug-note" role="status">
          {debugNote.text}
          {debugNote.dir !== "" && (
            <>
              {" "}
              <span className="debug-note__dir">{debugNote.dir}</span>{" "}
              <button type="button" onClick={() => openFolder(debugNote.dir)}>
                Open folder
              </button>
            </>
          )}
        </div>
      )}
      {main}
      <SettingsDialog
        product={productInfo}
        open={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        theme={theme}
        themes={themes}
        onTheme={chooseTheme}
        version={version}
        format={infoFormat}
        host=""
        connected={!preview}
        liveText={live.settingsText}
        onOpenLive={() => {
          setSettingsOpen(false);
          setLiveOpen(true);
        }}
        assistantSetup={<AssistantSettingsSection state={assistantSettings} onDone={() => setSettingsOpen(false)} />}
        onDebug={() => {
          setSettingsOpen(false);
          void saveReport();
        }}
        diagnostics={<SettingsFacts facts={[["Cost to the host", <HostLoad key="load" />]]} />}
        project={<ProjectSection />}
      />
      <LivePanel
        open={liveOpen}
        onClose={() => setLiveOpen(false)}
        status={live.status}
        selfName={instanceName}
        onRefresh={() => void pingLive()}
        onInstall={(dir) => installLiveScript(dir).then(keepLiveStatus)}
        onTest={testLiveLink}
        onSetPort={(port) => setLivePort(port).then(keepLiveStatus)}
        onAdopt={(name) => {
          renameInstance(name);
          setLiveOpen(false);
        }}
        onFindTrack={findMyTrack}
        onName={renameInstance}
      />
      <PluginCheck version={version} info={infoText} />
      <div className="app__check" hidden>
        <span id="orv-live-line">{liveLine}</span>
      </div>
    </div>
  );
}
