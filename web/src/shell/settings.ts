// The settings dialog's pure parts: its sections in order, the way the
// navigation keys move between them, and the facts it shows.
import { rovingIndex } from "../controls/keys";

export const settingsSections = [
  { id: "appearance", label: "Appearance" },
  { id: "live", label: "Live" },
  { id: "assistant", label: "Assistant" },
  { id: "project", label: "Project" },
  { id: "diagnostics", label: "Diagnostics" },
  { id: "about", label: "About" },
  { id: "history", label: "Version history" },
] as const;

export type SettingsSection = (typeof settingsSections)[number]["id"];

// Closed, open on the section shown last, or open on a named section.
export type SettingsOpen = false | true | SettingsSection;

export const isSettingsSection = (v: unknown): v is SettingsSection => settingsSections.some((s) => s.id === v);

// The maker's web site, named in Appearance and About.
export const makerSite = "vornlabs.com";

// The section a navigation key leads to from the current one, or null for
// any other key: ArrowDown and ArrowUp (wrapping around), Home and End.
export function sectionForKey(current: SettingsSection, key: string): SettingsSection | null {
  if (key === "ArrowLeft" || key === "ArrowRight") return null;
  const next = rovingIndex(key, settingsSections.findIndex((s) => s.id === current), settingsSections.length, true);
  return next === null ? null : settingsSections[next].id;
}

// The section a request to open shows: the named one, else the last shown.
export const openingSection = (open: SettingsOpen, last: SettingsSection): SettingsSection =>
  typeof open === "string" ? open : last;

export interface AboutFacts {
  version: string;
  format: string;
  host: string;
  connected: boolean;
}

export const aboutFacts = ({ version, format, host, connected }: AboutFacts): [string, string][] => [
  ["Version", version],
  ["Format", format !== "" ? format : "—"],
  ["Host", host !== "" ? host : "—"],
  ["Running", connected ? "As a plug-in" : "Browser preview (sample data)"],
  ["Website", makerSite],
];

export const debugHint = (connected: boolean): string =>
  connected ? "Shortcut: Ctrl+Shift+D (⌘⇧D on a Mac), anywhere in Orvelline." : "Needs the plug-in: this is the browser preview.";

// What the sections whose features this build does not have yet show.
export const notYet = {
  live: "This build of Orvelline does not have the Ableton Live link yet.",
  assistant: "This build of Orvelline does not have the assistant settings yet.",
  project: "This build of Orvelline does not have project folders and notes yet.",
} as const;
