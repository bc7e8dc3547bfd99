// Which shared reverbs and delays Live's returns hold, who sends to them, and
// the notes on delays without a room, private effects and dry tracks.
import type { Routing, RoutingTrack } from "../backend/backend";

export const sendThreshold = 0.05;

export interface LandscapeReturn {
  name: string;
  kind: "reverb" | "delay" | "other";
  users: string[];
  feeds: string[];
}

export interface Landscape {
  returns: LandscapeReturn[];
  privateEffects: { track: string; devices: string[] }[];
  dryDelays: string[];
  unsent: string[];
  palette: { reverbs: number; delays: number };
}

const effectDevices = (t: RoutingTrack) => t.devices.filter((d) => d.kind === "reverb" || d.kind === "delay");

export function analyseLandscape(routing: Routing): Landscape {
  const sendsTo = (t: RoutingTrack, index: number) => t.sends.some((s) => s.index === index && s.value > sendThreshold);
  const returns: LandscapeReturn[] = routing.returns.map((r) => ({
    name: r.name,
    kind: r.devices.some((d) => d.kind === "reverb") ? "reverb" : r.devices.some((d) => d.kind === "delay") ? "delay" : "other",
    users: routing.tracks.filter((t) => !t.muted && sendsTo(t, r.index)).map((t) => t.name),
    feeds: routing.returns.filter((o) => o !== r && sendsTo(r, o.index)).map((o) => o.name),
  }));
  const privateEffects = routing.tracks
    .map((t) => ({ track: t.name, devices: effectDevices(t).map((d) => d.name) }))
    .filter((p) => p.devices.length > 0);
  const reverbNames = new Set(returns.filter((r) => r.kind === "reverb").map((r) => r.name));
  const dryDelays = returns
    .filter((r) => r.kind === "delay" && r.users.length > 0 && !r.feeds.some((f) => reverbNames.has(f)))
    .map((r) => r.name);
  const unsent = routing.tracks
    .filter((t) => !t.muted && !t.sends.some((s) => s.value > sendThreshold) && effectDevices(t).length === 0)
    .map((t) => t.name);
  return {
    returns,
    privateEffects,
    dryDelays,
    unsent,
    palette: { reverbs: returns.filter((r) => r.kind === "reverb").length, delays: returns.filter((r) => r.kind === "delay").length },
  };
}

const listFormat = typeof Intl !== "undefined" && "ListFormat" in Intl ? new Intl.ListFormat("en", { style: "long", type: "conjunction" }) : null;

// "a, b, and c"; past n names the rest become "<k> more".
export function formatList(names: readonly string[], n = 4): string {
  const items = names.length > n ? [...names.slice(0, n), `${names.length - n} more`] : [...names];
  if (listFormat !== null) return listFormat.format(items);
  if (items.length <= 2) return items.join(" and ");
  return `${items.slice(0, -1).join(", ")}, and ${items[items.length - 1]}`;
}

export function paletteLine(p: Landscape["palette"]): string {
  const head = `${p.reverbs} shared reverb${p.reverbs === 1 ? "" : "s"}, ${p.delays} shared delay${p.delays === 1 ? "" : "s"}`;
  return p.reverbs === 0 && p.delays === 0 ? `${head}. No shared space: every effect here is private.` : `${head}.`;
}
