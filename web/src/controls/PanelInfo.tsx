// The "?" at the start of a card's or pane's title: a disclosure holding the
// panel's help in three parts. Open, the box is moved back inside the window
// when it would pass a side, and opens above its "?" when it would pass the
// bottom.
import { useLayoutEffect, useRef, useState } from "react";
import { panelHelp, type PanelId } from "../shell/panelHelp";

// The shift (CSS pixels) that keeps a box from left to right inside a window
// of the given width with a margin at both edges.
export function insideShift(left: number, right: number, windowWidth: number, margin = 8): number {
  if (right > windowWidth - margin) return Math.max(margin - left, windowWidth - margin - right);
  if (left < margin) return margin - left;
  return 0;
}

// The shift (CSS pixels, up is negative) that puts a box opening below its
// "?" above it instead when it would pass the window's bottom, as far as the
// window's top allows.
export function upShift(top: number, bottom: number, anchorTop: number, windowHeight: number, margin = 8): number {
  if (bottom <= windowHeight - margin) return 0;
  const above = anchorTop - 4 - bottom;
  return Math.max(above, margin - top);
}

export function PanelInfo({ id }: { id: PanelId }) {
  const help = panelHelp[id];
  const [open, setOpen] = useState(false);
  const [shift, setShift] = useState({ x: 0, y: 0 });
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const b = body.current;
    if (!open || b === null) return;
    const box = b.getBoundingClientRect();
    const summary = b.parentElement?.querySelector("summary")?.getBoundingClientRect();
    setShift((s) => ({ x: s.x + insideShift(box.left, box.right, window.innerWidth), y: s.y + upShift(box.top, box.bottom, summary?.top ?? box.top, window.innerHeight) }));
  }, [open]);
  const moved = shift.x !== 0 || shift.y !== 0;
  return (
    <details
      className="info"
      data-panel={id}
      onToggle={(e) => {
        const now = e.currentTarget.open;
        if (!now) setShift({ x: 0, y: 0 });
        setOpen(now);
      }}
    >
      <summary aria-label="What this panel shows" title="What this panel shows">
        ?
      </summary>
      <div className="info__body" ref={body} style={moved ? { transform: `translate(${shift.x}px, ${shift.y}px)` } : undefined}>
        <p>
          <b>What.</b> {help.what}
        </p>
        <p>
          <b>Read it.</b> {help.read}
        </p>
        <p>
          <b>Do.</b> {help.act}
        </p>
      </div>
    </details>
  );
}
