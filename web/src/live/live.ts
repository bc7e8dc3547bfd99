// The Live link's pure parts: version order, the default-name rule, the pill,
// the dialog's sentences and the decisions of the link upkeep.
import type { LiveStatus, LiveTestResult, LiveTrack, TrackMatchResult } from "../backend/backend";
import { fixed } from "../format/units";

export const defaultLivePort = 9878;
export const minLivePort = 1024;
export const maxLivePort = 65535;
// The oldest Remote Script that has every command the mix moves use.
export const movesScriptVersion = "0.11.0";
export const pluginSilent = "The plug-in did not answer.";

// Versions compare by their runs of digits, each as a number ("0.9.4" is
// below "0.11.0"); a missing run counts as 0.
export function compareVersions(a: string, b: string): number {
  const runs = (v: string) => (v.match(/\d+/g) ?? []).map(Number);
  const x = runs(a);
  const y = runs(b);
  for (let i = 0; i < Math.max(x.length, y.length); ++i) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

// A script that reports no version at all is not called old: there is nothing
// to compare.
export const scriptIsOld = (remoteVersion: string): boolean =>
  remoteVersion.trim() !== "" && compareVersions(remoteVersion, movesScriptVersion) < 0;

// An instance keeps a default name while it is empty, "Orvelline" or
// "Orvelline" with a blank and digits; a name that has not arrived (null)
// counts as one too.
export const isDefaultName = (name: string | null): boolean => name === null || name === "" || /^Orvelline( \d+)?$/.test(name);

// ---------------------------------------------------------------------------
// The pill

export function livePillClass(s: LiveStatus | null): string {
  if (s?.connected) return "pill live-pill pill--on";
  return s?.installed ? "pill live-pill pill--waiting" : "pill live-pill";
}

export function livePillTitle(s: LiveStatus | null): string {
  if (s?.connected) return "Connected to Ableton Live. Click for details.";
  return s?.installed ? "Script installed; Live is not answering. Click to test." : "Ableton Live link: set up";
}

export const livePillText = (s: LiveStatus | null): string =>
  s?.connected && s.liveVersion !== "" ? `Live ${s.liveVersion}` : "Live";

// ---------------------------------------------------------------------------
// The dialog

export function liveStateLine(s: LiveStatus | null): string {
  if (s?.connected) return `Connected to Live ${s.liveVersion} (script ${s.remoteVersion !== "" ? s.remoteVersion : "?"}) on port ${s.port}.`;
  if (s?.installed) return `Script installed, Live is not answering on port ${s.port}.`;
  return "Not set up yet. Three steps, about a minute.";
}

export const installLabel = (s: LiveStatus | null, installing: boolean): string =>
  installing ? "Installing…" : s?.installed ? "Install again" : "Install";

// The folder the install action gets: the field, trimmed, or nothing when it is
// the default folder (which clears a custom one).
export const installDir = (field: string, s: LiveStatus | null): string => {
  const dir = field.trim();
  return s !== null && dir === s.defaultScriptDir ? "" : dir;
};

export interface Outcome {
  ok: boolean;
  text: string;
}

export function installOutcome(reply: LiveStatus | null): Outcome {
  if (reply === null) return { ok: false, text: pluginSilent };
  if (reply.installOk) return { ok: true, text: `Installed version ${reply.installedVersion}. Restart Live, then do step 2.` };
  return { ok: false, text: reply.installError !== undefined && reply.installError !== "" ? reply.installError : "Install failed." };
}

// What the install row says before any install.
export function installNote(s: LiveStatus | null, field: string): string {
  if (s === null) return "Checking…";
  let note: string;
  if (s.installed && s.installedVersion === s.bundledVersion) note = `Installed, version ${s.installedVersion}.`;
  else if (s.installed) note = `Installed version ${s.installedVersion}; this build ships ${s.bundledVersion}. Install again to update.`;
  else note = "Not installed.";
  if (field.trim() !== s.defaultScriptDir) note += " Custom folder; if Live's User Library moved, point this at its Remote Scripts folder.";
  return note;
}

export const failedTest = (): LiveTestResult => ({
  ok: false,
  rttMs: 0,
  error: pluginSilent,
  liveVersion: "",
  tempo: 0,
  sigNum: 4,
  sigDen: 4,
  playing: false,
  tracks: [],
  returns: [],
  master: null,
});

export function testLine(r: LiveTestResult): string {
  if (!r.ok) return r.error;
  const rtt = r.rttMs === 0 ? "under 1" : String(r.rttMs);
  const count = r.tracks.length;
  return `Live ${r.liveVersion} answered in ${rtt} ms. ${fixed(r.tempo, 1)} BPM, ${r.sigNum}/${r.sigDen}, ${count} track${count === 1 ? "" : "s"}, ${r.playing ? "playing" : "stopped"}.`;
}

export const failedMatch = (): TrackMatchResult => ({ ok: false, best: "", confident: false, samples: 0, candidates: [], error: pluginSilent });

export function findLine(r: TrackMatchResult): string {
  if (!r.ok) return r.error;
  let line = r.confident ? `This is ${r.best}; named it.` : `Not sure. Closest: ${r.best}.`;
  if (r.candidates.length > 1) line += ` ${r.candidates.map((c) => `${c.name} ${fixed(c.score, 2)}`).join(", ")}.`;
  return line;
}

// The Advanced port field: a whole number within 1024..65535, else nothing.
export function parsePort(field: string): number | null {
  if (!/^\s*\d+\s*$/.test(field)) return null;
  const port = Number(field.trim());
  return port >= minLivePort && port <= maxLivePort ? port : null;
}

export const portField = (s: LiveStatus | null): string => (s !== null ? String(s.port) : String(defaultLivePort));

// Step 2 names Live's preferences as the platform does.
export const preferencesWord = (s: LiveStatus | null): string => (s?.platform === "macos" ? "Settings" : "Preferences");

export const lastErrorLine = (s: LiveStatus | null): string =>
  s !== null && !s.connected && s.lastError !== "" ? `Last error: ${s.lastError}` : "";

// ---------------------------------------------------------------------------
// The track table

export const carriesInstance = (t: LiveTrack): boolean => t.devices.some((d) => d.orvelline);

export const tableRows = (r: LiveTestResult): LiveTrack[] => [...r.tracks, ...r.returns, ...(r.master !== null ? [r.master] : [])];

export const trackTypeText = (t: LiveTrack): string => (t.kind === "track" ? (t.type ?? "track") : t.kind);

export const devicesText = (t: LiveTrack): string => (t.devices.length > 0 ? t.devices.map((d) => d.name).join(", ") : "none");

// ---------------------------------------------------------------------------
// Texts for the other cards

export function connectionText(s: LiveStatus | null, playing: boolean): string {
  if (!s?.connected) return "Not connected: set up the link in Settings → Live, or the assistant can only listen.";
  if (scriptIsOld(s.remoteVersion))
    return `Connected, but the Remote Script is ${s.remoteVersion}: install it again (Settings → Live) for the mix moves.`;
  return `Connected to Live ${s.liveVersion} · ${playing ? "playing" : "stopped"}`;
}

export const demoConnectionText = "Connected to Live 12.1 · playing";

export function settingsStatusText(s: LiveStatus | null): string {
  if (s?.connected) return `Connected to Live ${s.liveVersion} on port ${s.port}`;
  return s?.installed ? "Script installed; Live isn't answering" : "Not connected";
}

// ---------------------------------------------------------------------------
// The upkeep's decisions

export const pingOpenMs = 2000;
export const pingClosedMs = 6000;
export const mainTrackMs = 20000;

export interface AutoFindFacts {
  connected: boolean;
  done: boolean;
  playing: boolean;
  defaultName: boolean;
  backend: boolean;
}

export const autoFindDue = (f: AutoFindFacts): boolean => f.connected && !f.done && f.playing && f.defaultName && f.backend;

// The name the automatic Find my track gives: only a confident match, and only
// while the instance still has a default name when the answer comes (the user
// may have typed one in the seconds the match took).
export const autoFindRename = (r: TrackMatchResult | null, nameNow: string | null): string | null =>
  r !== null && r.ok && r.confident && r.best !== "" && isDefaultName(nameNow) ? r.best : null;
