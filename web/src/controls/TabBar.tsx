// A tab strip with a sliding thumb under the chosen tab.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { rovingIndex } from "./keys";

export interface TabEntry {
  id: string;
  label: string;
  hint?: string;
}

export interface TabBarProps {
  tabs: readonly TabEntry[];
  value: string;
  onChange: (id: string) => void;
  label: string;
  idPrefix: string;
}

export function TabBar({ tabs, value, onChange, label, idPrefix }: TabBarProps) {
  const track = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState({ x: 0, w: 0 });

  useLayoutEffect(() => {
    const el = track.current;
    if (el === null) return;
    const measure = () => {
      const tab = el.querySelector<HTMLElement>('[aria-selected="true"]');
      const x = tab === null ? 0 : tab.offsetLeft;
      const w = tab === null ? 0 : tab.offsetWidth;
      setThumb((t) => (t.x === x && t.w === w ? t : { x, w }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [value, tabs]);

  const current = tabs.findIndex((t) => t.id === value);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = rovingIndex(e.key, current, tabs.length, false);
    if (next === null) return;
    e.preventDefault();
    onChange(tabs[next].id);
    track.current?.querySelector<HTMLElement>(`#${CSS.escape(`${idPrefix}-tab-${tabs[next].id}`)}`)?.focus();
  };

  return (
    <nav className="tabbar" aria-label={label}>
      <div className="tabbar__track" role="tablist" aria-label={label} ref={track} onKeyDown={onKeyDown}>
        <span
          className="tabbar__thumb"
          aria-hidden="true"
          style={{ width: `${thumb.w}px`, transform: `translateX(${thumb.x}px)` }}
        />
        {tabs.map((t) => {
          const on = t.id === value;
          return (
            <button
              key={t.id}
              type="button"
              role="tab"
              id={`${idPrefix}-tab-${t.id}`}
              aria-selected={on}
              aria-controls={`${idPrefix}-panel-${t.id}`}
              className={`tabbar__tab${on ? " tabbar__tab--on" : ""}`}
              title={t.hint}
              tabIndex={on || (current < 0 && t === tabs[0]) ? 0 : -1}
              onClick={() => onChange(t.id)}
            >
              <span className="tabbar__label" data-label={t.label}>
                {t.label}
              </span>
            </button>
          );
        })}
      </div>
    </nav>
  );
}
