// The shell's pure parts: workspace tabs, layouts, local storage, query keys
// and the helpers other panels share.
import { useCallback, useState } from "react";
import { initialisationValue } from "../backend/bridge";

export const productInfo = {
  name: "Orvelline",
  about:
    "Hears the mix as you work: the spectrum and the space, loudness and peaks, the key, depth, phase and the bands, held against your reference mixes and the other tracks.",
  live: "Orvelline reads the track names and the transport from a small script inside Live on this computer. Nothing leaves the machine.",
  notices: "Built with JUCE and React; their notices ship in THIRD_PARTY_NOTICES.md with the plug-in.",
};

export const workspaceTabs = [
  { id: "analyser", label: "Analyser", hint: "Waveform, spectrum, space and stage" },
  { id: "loudness", label: "Loudness", hint: "LUFS, true peak, range and the loudness history" },
  { id: "key", label: "Key", hint: "The key of what is playing, against the references" },
  { id: "depth", label: "Depth", hint: "Front and back, returns and EQ against the reference" },
  { id: "phase", label: "Phase", hint: "Correlation and the goniometer, against the reference" },
  { id: "bands", label: "Bands", hint: "Listen to, cut and fix one band at a time" },
  { id: "assistant", label: "Assistant", hint: "Finds what is wrong with the mix, fixes it in Live and listens again" },
] as const;

export type TabId = (typeof workspaceTabs)[number]["id"];
export type Layout = "grid" | "tabs" | "focus";

export const storageKeys = {
  tab: "orvelline.tab",
  depthTab: "orvelline.depthTab",
  specSettings: "orvelline.specSettings",
  bandsMore: "orvelline.bandsMore",
  theme: "orvelline.theme",
} as const;

export const isTabId = (v: unknown): v is TabId => workspaceTabs.some((t) => t.id === v);

// Every storage access is guarded: a failing storage (private mode, quota)
// reads as absent and drops writes.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // dropped
  }
}

export function useStoredFlag(key: string, fallback: boolean): [boolean, (v: boolean) => void] {
  const [value, setValue] = useState(() => {
    const stored = readStored(key);
    return stored === null ? fallback : stored === "1";
  });
  const set = useCallback(
    (v: boolean) => {
      setValue(v);
      writeStored(key, v ? "1" : "0");
    },
    [key],
  );
  return [value, set];
}

export function storedDepthTab(): number {
  const n = Number.parseInt(readStored(storageKeys.depthTab) ?? "", 10);
  return Number.isFinite(n) ? Math.min(2, Math.max(0, n)) : 0;
}

export interface QueryKeys {
  layout: Layout;
  tab: string | null;
  theme: string | null;
  demo: string | null;
}

export function readQuery(search: string): QueryKeys {
  const q = new URLSearchParams(search);
  const layout = q.get("layout");
  return {
    layout: layout === "grid" || layout === "focus" ? layout : "tabs",
    tab: q.get("tab"),
    theme: q.get("theme"),
    demo: q.get("demo"),
  };
}

export function startingTab(queryTab: string | null, stored: string | null): TabId {
  if (isTabId(queryTab)) return queryTab;
  if (isTabId(stored)) return stored;
  return "analyser";
}

const snapshotPalette = ["#f2d24f", "#9be7ff", "#b98cff", "#8ce99a", "#ffb3c1", "#ffd166", "#c9a54a"];

export function snapshotColour(name: string, list: readonly { name: string }[]): string {
  const i = Math.max(0, list.findIndex((e) => e.name === name));
  return snapshotPalette[i % snapshotPalette.length];
}

const busPattern = /^(main|master|mix|mixbus|mix bus|2-track|2track)$/i;

export function selfIsBus(name: string, liveMainName: string | null): boolean {
  if (name.trim() === "") return false;
  if (liveMainName !== null && liveMainName !== "") return name.toLowerCase() === liveMainName.toLowerCase();
  return busPattern.test(name.trim());
}

export interface FocusTarget {
  tab: TabId;
  card: TabId | null;
  display: "spectrum" | "space" | null;
}

// Where an alert's panel name leads.
export function focusTarget(where: string): FocusTarget {
  const w = where.toLowerCase();
  if (w.startsWith("phase")) return { tab: "phase", card: "phase", display: null };
  if (w.startsWith("band")) return { tab: "bands", card: null, display: null };
  if (w.startsWith("loudness")) return { tab: "loudness", card: null, display: null };
  if (w.startsWith("key")) return { tab: "key", card: null, display: null };
  if (w.startsWith("depth") || w.startsWith("landscape") || w.startsWith("eq")) return { tab: "depth", card: "depth", display: null };
  if (w.startsWith("space")) return { tab: "analyser", card: "analyser", display: "space" };
  if (w.startsWith("spectrum")) return { tab: "analyser", card: "analyser", display: "spectrum" };
  return { tab: "analyser", card: null, display: null };
}

// The reference text the meters report: "snap:" or "peer:" and the name, or
// empty for the sidechain or none.
export function meterReferenceText(refSnapshot: string, refPeer: string): string {
  if (refSnapshot !== "") return `snap:${refSnapshot}`;
  if (refPeer !== "") return `peer:${refPeer}`;
  return "";
}

// A pending choice stays until the meters agree with it.
export function settlePending(pending: string | null, refSnapshot: string, refPeer: string): string | null {
  return pending !== null && pending === meterReferenceText(refSnapshot, refPeer) ? null : pending;
}

// The plug-in's info reply as one line ("Orvelline · 0.17.0 · Standalone"),
// other replies as they are.
export function describeReply(reply: unknown): string {
  if (typeof reply === "string") return reply;
  if (reply !== null && typeof reply === "object") {
    const info = reply as Record<string, unknown>;
    if (typeof info.name === "string" && typeof info.version === "string")
      return [info.name, info.version, info.format, info.host].filter((p) => typeof p === "string" && p !== "").join(" · ");
  }
  return JSON.stringify(reply) ?? String(reply);
}

export function pageVersion(infoVersion: unknown): string {
  if (typeof infoVersion === "string" && infoVersion !== "") return infoVersion;
  const v = initialisationValue("orvellineVersion");
  return typeof v === "string" && v !== "" ? v : "dev";
}

declare global {
  interface Window {
    // set before the page loads by a browser test that checks the page
    orvellineChecks?: boolean;
  }
}

// Whether the page is being checked and loads the checks' helpers: under the
// editor's GUI probe (the initialisation value "orvellineProbe"), or in a
// browser test (window.orvellineChecks, set before the page loads).
export function checksAsked(): boolean {
  return initialisationValue("orvellineProbe") === true || (typeof window !== "undefined" && window.orvellineChecks === true);
}

export function isOwnProduct(): boolean {
  return (
    initialisationValue("orvellineVersion") !== undefined ||
    (typeof document !== "undefined" && document.title.toLowerCase().includes("orvelline"))
  );
}

export function debugNoteText(r: { ok: boolean; files: string[]; screenshot: boolean; error: string }, preview: boolean): string {
  if (preview) return "Saving a debug report needs the plug-in.";
  if (!r.ok) return r.error !== "" ? r.error : "Could not save";
  return `Saved ${r.files.join(", ")}${r.screenshot ? "" : " (no screenshot on this platform)"}`;
}
