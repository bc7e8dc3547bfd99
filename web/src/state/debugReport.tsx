// The debug report (Ctrl+Shift+D, or Settings → Diagnostics): the page's
// state goes with it, and the note that says where it went shows for 12 s.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { saveDebugReport } from "../backend/backend";
import { hasBackend } from "../backend/bridge";
import { debugNoteText } from "../shell/shell";
import { usePanes } from "./analyserPanes";
import { useLive, useSelfIsBus } from "./liveLink";
import { scenarioName, useMonitor } from "./monitorRelays";
import { useReferences } from "./references";
import { useWorkspace } from "./workspace";

export interface DebugNote {
  text: string;
  // the report's folder, "" when there is none to open
  dir: string;
}

export interface DebugReport {
  note: DebugNote | null;
  saveReport: () => Promise<void>;
}

export const debugNoteMs = 12000;

const DebugReportContext = createContext<DebugReport | null>(null);

export function DebugReportProvider({ children }: { children: ReactNode }) {
  const w = useWorkspace();
  const panes = usePanes();
  const { overlaySnaps } = useReferences();
  const scenario = scenarioName(useMonitor());
  const liveConnected = useLive().connected;
  const isBus = useSelfIsBus();
  const [note, setNote] = useState<DebugNote | null>(null);

  const saveReport = useCallback(async () => {
    const preview = !hasBackend();
    const page = {
      view: w.wave.view,
      timeBase: w.wave.time,
      trigger: w.wave.trigger,
      beatGate: w.beat,
      hold: w.hold,
      focus: w.cardFocus,
      displayFocus: w.displayFocus,
      showWave: w.shown.wave,
      showSpectrum: w.shown.spectrum,
      showSpace: w.shown.space,
      showStage: w.shown.stage,
      showPeers: panes.spec.showPeers,
      showCrowd: panes.crowd,
      showRef: panes.spec.showRef,
      hiddenPeers: [...panes.hiddenPeers],
      overlaySnaps: [...overlaySnaps],
      specRange: panes.specRange,
      spaceRange: panes.spaceRange,
      scenario,
      theme: w.theme,
      liveConnected,
      selfIsBus: isBus,
    };
    const report = await saveDebugReport(page);
    setNote({ text: debugNoteText(report, preview), dir: preview ? "" : report.ok ? report.dir : "" });
  }, [w.wave, w.beat, w.hold, w.cardFocus, w.displayFocus, w.shown, w.theme, panes, overlaySnaps, scenario, liveConnected, isBus]);

  useEffect(() => {
    if (note === null) return;
    const timer = setTimeout(() => setNote(null), debugNoteMs);
    return () => clearTimeout(timer);
  }, [note]);

  // Ctrl+Shift+D, with the focus anywhere in the page.
  const saveRef = useRef(saveReport);
  saveRef.current = saveReport;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.shiftKey && (e.key === "D" || e.key === "d")) {
        e.preventDefault();
        void saveRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const value = useMemo(() => ({ note, saveReport }), [note, saveReport]);
  return <DebugReportContext.Provider value={value}>{children}</DebugReportContext.Provider>;
}

export function useDebugReport(): DebugReport {
  const d = useContext(DebugReportContext);
  if (d === null) throw new Error("useDebugReport outside the debug report provider");
  return d;
}
