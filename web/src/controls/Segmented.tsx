// A radio group of buttons.
import { useRef, type KeyboardEvent } from "react";

export interface SegmentedProps {
  options: readonly string[];
  index: number;
  onChange: (index: number) => void;
  classes?: readonly string[];
  label: string;
}

export function Segmented({ options, index, onChange, classes, label }: SegmentedProps) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const key = (e: KeyboardEvent, i: number) => {
    const n = options.length;
    let next = -1;
    if (e.key === "ArrowRight" || e.key === "ArrowDown") next = (i + 1) % n;
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") next = (i - 1 + n) % n;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = n - 1;
    if (next < 0) return;
    e.preventDefault();
    onChange(next);
    buttons.current[next]?.focus();
  };
  const focusable = index >= 0 && index < options.length ? index : 0;
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((o, i) => (
        <button
          key={o}
          ref={(b) => {
            buttons.current[i] = b;
          }}
          type="button"
          role="radio"
          aria-checked={i === index}
          tabIndex={i === focusable ? 0 : -1}
          className={["segmented__item", i === index ? "is-active" : "", classes?.[i] ?? ""].filter(Boolean).join(" ")}
          onClick={() => onChange(i)}
          onKeyDown={(e) => key(e, i)}
        >
          {o}
        </button>
      ))}
    </div>
  );
}
