// The Spectrum and Space panes' state, held for the whole page, and the
// analyser requests that follow it.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { analyserRequest, defaultSpectrumSettings, peerRequest, type SpectrumSettings } from "../measure/analyserSettings";
import { setAnalyser } from "../backend/feeds";
import { storageKeys, useStoredFlag } from "../shell/shell";
import { spectrumLimits, type FrequencyRange } from "../measure/spectrum";
import { spaceLimits } from "../measure/space";
import { setDisplayTilt } from "../measure/tilt";
import { hasBackend } from "../backend/bridge";
import { useReferences } from "./references";
import { useWorkspace } from "./workspace";

export interface AnalyserPanes {
  spec: SpectrumSettings;
  setSpec: (patch: Partial<SpectrumSettings>) => void;
  settingsOpen: boolean;
  setSettingsOpen: (v: boolean) => void;
  crowd: boolean;
  setCrowd: (v: boolean) => void;
  guide: boolean;
  setGuide: (v: boolean) => void;
  specRange: FrequencyRange;
  setSpecRange: (r: FrequencyRange) => void;
  spaceRange: FrequencyRange;
  setSpaceRange: (r: FrequencyRange) => void;
  hiddenPeers: ReadonlySet<string>;
  setHiddenPeers: (s: ReadonlySet<string>) => void;
  showMain: boolean;
  setShowMain: (v: boolean) => void;
  ghost: Float32Array | null;
  setGhost: (g: Float32Array | null) => void;
}

export function useAnalyserPanes(space: boolean, peerNames: readonly string[], overlays: readonly string[]): AnalyserPanes {
  const [spec, setSpecState] = useState<SpectrumSettings>(defaultSpectrumSettings);
  const [settingsOpen, setSettingsOpen] = useStoredFlag(storageKeys.specSettings, false);
  const [crowd, setCrowd] = useState(true);
  const [guide, setGuide] = useState(true);
  const [specRange, setSpecRange] = useState<FrequencyRange>({ ...spectrumLimits });
  const [spaceRange, setSpaceRange] = useState<FrequencyRange>({ ...spaceLimits });
  const [hiddenPeers, setHiddenPeers] = useState<ReadonlySet<string>>(() => new Set());
  const [showMain, setShowMain] = useState(true);
  const [ghost, setGhost] = useState<Float32Array | null>(null);
  const setSpec = useCallback((patch: Partial<SpectrumSettings>) => setSpecState((s) => ({ ...s, ...patch })), []);

  const { block, channel, refreshMs, avg, peak, slope, smooth, showRef, showPeers } = spec;
  useEffect(() => {
    const request = analyserRequest(spec, space);
    // Once the plug-in has the new Slope, its spectra carry that tilt.
    void setAnalyser(request).then(() => hasBackend() && setDisplayTilt(request.slope ?? 0));
    // only the settings the plug-in reads
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [block, channel, refreshMs, avg, peak, slope, smooth, showRef, space, showPeers]);

  const hiddenKey = [...hiddenPeers].sort().join("\u0001");
  const namesKey = peerNames.join("\u0001");
  const overlaysKey = overlays.join("\u0001");
  useEffect(() => {
    void setAnalyser(peerRequest(showPeers, crowd, hiddenPeers, peerNames, overlays));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [showPeers, crowd, hiddenKey, namesKey, overlaysKey]);

  return useMemo(
    () => ({
      spec,
      setSpec,
      settingsOpen,
      setSettingsOpen,
      crowd,
      setCrowd,
      guide,
      setGuide,
      specRange,
      setSpecRange,
      spaceRange,
      setSpaceRange,
      hiddenPeers,
      setHiddenPeers,
      showMain,
      setShowMain,
      ghost,
      setGhost,
    }),
    [spec, setSpec, settingsOpen, setSettingsOpen, crowd, guide, specRange, spaceRange, hiddenPeers, showMain, ghost],
  );
}

const PanesContext = createContext<AnalyserPanes | null>(null);

// The panes' state follows whether Space shows, the peers and the overlays.
export function PanesProvider({ children }: { children: ReactNode }) {
  const { shown } = useWorkspace();
  const { peers, overlays } = useReferences();
  const panes = useAnalyserPanes(shown.space, peers.map((p) => p.name), overlays);
  return <PanesContext.Provider value={panes}>{children}</PanesContext.Provider>;
}

export function usePanes(): AnalyserPanes {
  const p = useContext(PanesContext);
  if (p === null) throw new Error("usePanes outside the panes provider");
  return p;
}
