// The header's cog: opens the settings dialog on the section shown last.

// An eight-toothed wheel around the centre of a 24 by 24 box, as one outline.
function gearOutline(teeth = 8, outer = 10, inner = 7.6): string {
  const step = (2 * Math.PI) / teeth;
  const point = (r: number, a: number) => `${(12 + r * Math.cos(a)).toFixed(2)} ${(12 + r * Math.sin(a)).toFixed(2)}`;
  const parts: string[] = [];
  for (let i = 0; i < teeth; ++i) {
    const a = i * step - Math.PI / 2;
    // valley, flank up, tooth top, flank down
    parts.push(point(inner, a - step * 0.3), point(outer, a - step * 0.16), point(outer, a + step * 0.16), point(inner, a + step * 0.3));
  }
  return `M${parts.join(" L")} Z`;
}

const gear = gearOutline();

export function SettingsCog({ open, onOpen }: { open: boolean; onOpen: () => void }) {
  return (
    <button
      type="button"
      className="settings__cog"
      aria-haspopup="dialog"
      aria-expanded={open}
      aria-label="Settings"
      title="Settings, about and version history"
      onClick={onOpen}
    >
      <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinejoin="round" aria-hidden="true">
        <path d={`${gear} M15.5 12 A3.5 3.5 0 1 1 8.5 12 A3.5 3.5 0 1 1 15.5 12 Z`} />
      </svg>
    </button>
  );
}
