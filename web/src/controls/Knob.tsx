// A rotary control for a parameter slider: drag, double-click, wheel and keys.
import { useEffect, useRef, type KeyboardEvent, type PointerEvent } from "react";
import { clampNorm, dragNorm, keyNorm, knobGeometry, wheelNorm } from "./knobMath";

export interface KnobProps {
  label: string;
  norm: number;
  display: string;
  onChange: (norm: number) => void;
  onDragStart?: () => void;
  onDragEnd?: () => void;
  defaultNorm?: number;
  accent?: string;
  size?: number;
  disabled?: boolean;
  bipolar?: boolean;
}

export function Knob(props: KnobProps) {
  const { label, norm, display, defaultNorm, accent = "var(--peri)", size = 46, disabled = false, bipolar = false } = props;
  const live = useRef(props);
  live.current = props;
  const drag = useRef<{ y: number; norm: number; pointer: number } | null>(null);
  const element = useRef<HTMLDivElement>(null);

  // One gesture: start, the change, end.
  const gesture = (n: number) => {
    const p = live.current;
    p.onDragStart?.();
    p.onChange(clampNorm(n));
    p.onDragEnd?.();
  };

  // The wheel listener is not passive, so the page does not scroll under it.
  useEffect(() => {
    const el = element.current;
    if (el === null) return;
    const onWheel = (e: WheelEvent) => {
      const p = live.current;
      if (p.disabled) return;
      e.preventDefault();
      gesture(wheelNorm(p.norm, e.deltaY, e.shiftKey));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (disabled || e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { y: e.clientY, norm, pointer: e.pointerId };
    live.current.onDragStart?.();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === null || d.pointer !== e.pointerId) return;
    live.current.onChange(dragNorm(d.norm, d.y, e.clientY, e.shiftKey));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === null || d.pointer !== e.pointerId) return;
    drag.current = null;
    if (e.currentTarget.hasPointerCapture?.(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    live.current.onDragEnd?.();
  };
  const onDoubleClick = () => {
    if (disabled || defaultNorm === undefined) return;
    gesture(defaultNorm);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const next = keyNorm(e.key, norm, e.shiftKey, defaultNorm);
    if (next === null) return;
    e.preventDefault();
    gesture(next);
  };

  const g = knobGeometry(size, norm, bipolar);
  return (
    <div
      ref={element}
      className={`knob${disabled ? " knob--disabled" : ""}`}
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={Number(clampNorm(norm).toFixed(3))}
      aria-valuetext={display}
      aria-disabled={disabled || undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
    >
      <svg className="knob__svg" width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <path d={g.track} fill="none" stroke="hsl(var(--primary) / 0.16)" strokeWidth={4} strokeLinecap="round" />
        {g.value !== null && <path d={g.value} fill="none" stroke={accent} strokeWidth={4} strokeLinecap="round" />}
        <circle cx={g.c} cy={g.c} r={Math.max(0, g.r - 8)} fill="var(--navy-3)" stroke="hsl(var(--primary) / 0.25)" />
        <line
          x1={g.pointer[0][0]}
          y1={g.pointer[0][1]}
          x2={g.pointer[1][0]}
          y2={g.pointer[1][1]}
          stroke="var(--ink)"
          strokeWidth={2.5}
          strokeLinecap="round"
        />
      </svg>
      <span className="knob__label">{label}</span>
      <span className="knob__value">{display}</span>
    </div>
  );
}
