// The workspace the user moves through: the layout (read once from the page
// address), the tab, the card and display focus, the analyser's displays, the
// beat gate, Hold, the Wave pane's settings, the theme and which dialog is
// open. One provider holds it for the page's life; cards, layouts and the
// header read it with useWorkspace.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { traceLine } from "../backend/backend";
import { setScope } from "../backend/feeds";
import { beatGate, metersStore, useStoreSelector } from "../backend/stores";
import { scopePayload, type ScopeView } from "../measure/readouts";
import type { SettingsOpen } from "../shell/settings";
import { focusTarget, readQuery, readStored, startingTab, storageKeys, writeStored, type Layout, type QueryKeys, type TabId } from "../shell/shell";
import { applyTheme, isThemeId, loadTheme, type ThemeId } from "../shell/themes";

export interface WaveSettings {
  view: ScopeView;
  time: string;
  zoom: number;
  trigger: boolean;
}

export type Display = "wave" | "spectrum" | "space" | "stage";
export type DisplayFocus = "spectrum" | "space" | null;

export const displays: { id: Display; label: string }[] = [
  { id: "wave", label: "Wave" },
  { id: "spectrum", label: "Spectrum" },
  { id: "space", label: "Space" },
  { id: "stage", label: "Stage" },
];

export interface Workspace {
  query: QueryKeys;
  layout: Layout;
  tab: TabId;
  setTab: (tab: TabId) => void;
  cardFocus: TabId | null;
  setCardFocus: (card: TabId | null) => void;
  displayFocus: DisplayFocus;
  setDisplayFocus: (display: DisplayFocus) => void;
  shown: Record<Display, boolean>;
  toggleDisplay: (display: Display) => void;
  focusDisplay: Display;
  setFocusDisplay: (display: Display) => void;
  beat: number;
  // the Beat choice's position 0-3: a second click on the chosen beat runs free
  chooseBeat: (position: number) => void;
  hold: boolean;
  setHold: (hold: boolean) => void;
  wave: WaveSettings;
  setWave: (wave: WaveSettings) => void;
  theme: ThemeId;
  chooseTheme: (id: string) => void;
  settingsOpen: SettingsOpen;
  setSettingsOpen: (open: SettingsOpen) => void;
  liveOpen: boolean;
  setLiveOpen: (open: boolean) => void;
  // jumps to the panel an alert names
  focusPanel: (where: string) => void;
  // whether a display's pane shows, in this layout and with this focus
  paneShown: (display: Display) => boolean;
}

const WorkspaceContext = createContext<Workspace | null>(null);

// The Scope view's one switch to Main / Ref, on the first frame with an
// active reference of the page's life.
let switchedToRef = false;
function useFirstReferenceSwitch(onSwitch: () => void): void {
  const refActive = useStoreSelector(metersStore, (m) => m.refActive);
  useEffect(() => {
    if (!refActive || switchedToRef) return;
    switchedToRef = true;
    onSwitch();
  }, [refActive, onSwitch]);
}

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const query = useMemo(() => readQuery(window.location.search), []);
  const layout = query.layout;
  const [tab, setTabState] = useState<TabId>(() => startingTab(query.tab, readStored(storageKeys.tab)));
  const [cardFocus, setCardFocus] = useState<TabId | null>(null);
  const [displayFocus, setDisplayFocus] = useState<DisplayFocus>(null);
  const [shown, setShown] = useState<Record<Display, boolean>>({ wave: true, spectrum: true, space: true, stage: false });
  const [focusDisplay, setFocusDisplay] = useState<Display>("spectrum");
  const [beat, setBeat] = useState(0);
  const [hold, setHold] = useState(false);
  const [wave, setWave] = useState<WaveSettings>({ view: "lr", time: "100ms", zoom: 1, trigger: true });
  const [theme, setTheme] = useState<ThemeId>(() => loadTheme());
  const [settingsOpen, setSettingsOpen] = useState<SettingsOpen>(false);
  const [liveOpen, setLiveOpen] = useState(false);

  useLayoutEffect(() => applyTheme(theme), [theme]);
  const chooseTheme = useCallback((id: string) => isThemeId(id) && setTheme(id), []);

  // The plug-in's scope settings follow the Wave pane and the beat gate.
  useEffect(() => {
    void setScope(scopePayload(wave.time, wave.trigger, beat, wave.view));
  }, [wave.time, wave.trigger, wave.view, beat]);
  const showReference = useCallback(() => setWave((w) => ({ ...w, view: "ref" })), []);
  useFirstReferenceSwitch(showReference);

  const setTab = useCallback((next: TabId) => {
    setTabState(next);
    writeStored(storageKeys.tab, next);
  }, []);

  // The beat gate follows the Beat choice; each change goes into the trace.
  const lastBeat = useRef(beat);
  useEffect(() => {
    beatGate(beat === 0 ? null : beat);
    if (lastBeat.current === beat) return;
    lastBeat.current = beat;
    traceLine(beat === 0 ? "beat gate free" : `beat gate ${beat}`);
  }, [beat]);
  const chooseBeat = useCallback((i: number) => setBeat((current) => (current === i + 1 ? 0 : i + 1)), []);

  // Escape ends a card focus (and the display focus with it).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setCardFocus((f) => {
        if (f !== null) setDisplayFocus(null);
        return null;
      });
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

  const toggleDisplay = useCallback(
    (d: Display) =>
      setShown((s) => {
        const on = Object.values(s).filter(Boolean).length;
        if (s[d] && on <= 1) return s;
        return { ...s, [d]: !s[d] };
      }),
    [],
  );

  const paneShown = useCallback(
    (d: Display): boolean => {
      if (layout === "focus") return focusDisplay === d;
      if (d === "stage") return shown.stage && displayFocus === null;
      return shown[d] && (displayFocus === null || displayFocus === d);
    },
    [layout, focusDisplay, shown, displayFocus],
  );

  const value = useMemo<Workspace>(
    () => ({
      query,
      layout,
      tab,
      setTab,
      cardFocus,
      setCardFocus,
      displayFocus,
      setDisplayFocus,
      shown,
      toggleDisplay,
      focusDisplay,
      setFocusDisplay,
      beat,
      chooseBeat,
      hold,
      setHold,
      wave,
      setWave,
      theme,
      chooseTheme,
      settingsOpen,
      setSettingsOpen,
      liveOpen,
      setLiveOpen,
      focusPanel,
      paneShown,
    }),
    [
      query,
      layout,
      tab,
      setTab,
      cardFocus,
      displayFocus,
      shown,
      toggleDisplay,
      focusDisplay,
      beat,
      chooseBeat,
      hold,
      wave,
      theme,
      chooseTheme,
      settingsOpen,
      liveOpen,
      focusPanel,
      paneShown,
    ],
  );
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}

export function useWorkspace(): Workspace {
  const w = useContext(WorkspaceContext);
  if (w === null) throw new Error("useWorkspace outside the workspace provider");
  return w;
}
