// A radio group of buttons; only the chosen one (or the first) is in the tab
// order, and the arrow keys, Home and End choose and focus.
import { useRef, type KeyboardEvent } from "react";
import { rovingIndex } from "./keys";

export interface SegmentedProps {
  options: readonly string[];
  index: number;
  onChange: (index: number) => void;
  classes?: readonly (string | undefined)[];
  label: string;
}

export function Segmented({ options, index, onChange, classes, label }: SegmentedProps) {
  const group = useRef<HTMLDivElement>(null);
  const focusable = index >= 0 && index < options.length ? index : 0;
  const onKeyDown = (position: number) => (e: KeyboardEvent<HTMLButtonElement>) => {
    const next = rovingIndex(e.key, position, options.length, true);
    if (next === null) return;
    e.preventDefault();
    onChange(next);
    group.current?.querySelectorAll<HTMLButtonElement>('[role="radio"]')[next]?.focus();
  };
  return (
    <div className="segmented" role="radiogroup" aria-label={label} ref={group}>
      {options.map((option, i) => (
        <button
          key={`${i}:${option}`}
          type="button"
          role="radio"
          aria-checked={i === index}
          tabIndex={i === focusable ? 0 : -1}
          className={[i === index ? "is-active" : "", classes?.[i] ?? ""].filter(Boolean).join(" ") || undefined}
          onClick={() => onChange(i)}
          onKeyDown={onKeyDown(i)}
        >
          {option}
        </button>
      ))}
    </div>
  );
}
