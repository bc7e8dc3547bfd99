// The "?" at the start of a card's or pane's title: a disclosure holding the
// panel's help in three parts. Open, the box is moved back inside the window
// when it would pass an edge.
import { useLayoutEffect, useRef, useState } from "react";
import { panelHelp, type PanelId } from "../shell/panelHelp";

// The shift (CSS pixels) that keeps a box from left to right inside a window
// of the given width with a margin at both edges.
export function insideShift(left: number, right: number, windowWidth: number, margin = 8): number {
  if (right > windowWidth - margin) return Math.max(margin - left, windowWidth - margin - right);
  if (left < margin) return margin - left;
  return 0;
}

export function PanelInfo({ id }: { id: PanelId }) {
  const help = panelHelp[id];
  const [open, setOpen] = useState(false);
  const [shift, setShift] = useState(0);
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const b = body.current;
    if (!open || b === null) return;
    const box = b.getBoundingClientRect();
    setShift((s) => s + insideShift(box.left, box.right, window.innerWidth));
  }, [open]);
  return (
    <details
      className="info"
      data-panel={id}
      onToggle={(e) => {
        const now = e.currentTarget.open;
        if (!now) setShift(0);
        setOpen(now);
      }}
    >
      <summary aria-label="What this panel shows" title="What this panel shows">
        ?
      </summary>
      <div className="info__body" ref={body} style={shift !== 0 ? { transform: `translateX(${shift}px)` } : undefined}>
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
