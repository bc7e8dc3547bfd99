// The timing line under a reply and the durations of tool steps.
//
// formatDuration(ms): "<n> ms" under a second, "<s.s>s" under a minute, else
//   "<m>m <ss>s". The unit follows the rounded figure, so 59.95 s reads
//   "1m 00s", never "60.0s".
// formatTokens(n): "<n/1000, one decimal>k" from 1000, else the number.
// metaLine(modelLabel, ms, usage): the three joined by " · ", the tokens only
//   when any were counted.
import type { Usage } from "./types";

export function formatDuration(ms: number): string {
  const whole = Math.round(ms);
  if (whole < 1000) return `${whole} ms`;
  const tenths = Math.round(ms / 100);
  if (tenths < 600) return `${(tenths / 10).toFixed(1)}s`;
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}

export function formatTokens(n: number): string {
  return n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n);
}

export function metaLine(modelLabel: string, ms: number, usage: Usage): string {
  const parts = [modelLabel, formatDuration(ms)];
  if (usage.input + usage.output > 0) parts.push(`${formatTokens(usage.input)} in / ${formatTokens(usage.output)} out`);
  return parts.join(" · ");
}
