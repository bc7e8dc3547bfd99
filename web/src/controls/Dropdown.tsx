// A listbox drop-down: the button opens a menu that takes the focus; arrows
// move the highlight without wrapping, Enter or Space choose, Tab, Escape and
// a press outside close it.
import { useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useDismiss } from "./dismiss";
import { menuIndex, shownOption } from "./keys";

export interface DropdownOption {
  value: string;
  label: string;
  hint?: string;
}

export interface DropdownProps {
  value: string;
  options: readonly DropdownOption[];
  onChange: (value: string) => void;
  ariaLabel: string;
  prefix?: string;
  align?: "left" | "right";
}

export function Dropdown({ value, options, onChange, ariaLabel, prefix, align = "left" }: DropdownProps) {
  const id = `dd${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLUListElement>(null);
  const { option: shown, index: shownIndex } = shownOption(options, value);

  const openMenu = () => {
    setActive(shownIndex);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (i: number) => {
    const option = options[i];
    if (option !== undefined) onChange(option.value);
    close(true);
  };

  // The menu opens upwards when the window has no room for it below the
  // button but has above, and taking the focus scrolls nothing: what was
  // under the pointer stays there.
  const [upwards, setUpwards] = useState(false);
  useLayoutEffect(() => {
    if (!open) return;
    const m = menu.current;
    const b = button.current;
    if (m !== null && b !== null) {
      const at = b.getBoundingClientRect();
      const below = window.innerHeight - at.bottom;
      setUpwards(m.offsetHeight + 8 > below && at.top > below);
    }
    m?.focus({ preventScroll: true });
  }, [open]);

  // A press outside the control closes the menu.
  useDismiss({ active: open, inside: [root], onDismiss: () => setOpen(false) });

  const onButtonKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      openMenu();
    }
  };
  const onMenuKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const next = menuIndex(e.key, active, options.length);
    if (next !== null) {
      e.preventDefault();
      setActive(next);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(active);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") {
      close(false);
    }
  };

  return (
    <div className={`dd${open ? " dd--open" : ""}`} ref={root}>
      <button
        type="button"
        className="dd__button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        aria-controls={open ? `${id}-list` : undefined}
        ref={button}
        onClick={() => (open ? close(false) : openMenu())}
        onKeyDown={onButtonKey}
      >
        {prefix !== undefined && <span className="dd__prefix">{prefix}</span>}
        <span className="dd__label">{shown?.label ?? ""}</span>
        <svg className="dd__chevron" width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 3.5 L5 6.5 L8 3.5" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      {open && (
        <ul
          className={`dd__menu${align === "right" ? " dd__menu--right" : ""}${upwards ? " dd__menu--up" : ""}`}
          id={`${id}-list`}
          role="listbox"
          aria-label={ariaLabel}
          tabIndex={-1}
          aria-activedescendant={`${id}-opt-${active}`}
          ref={menu}
          onKeyDown={onMenuKey}
        >
          {options.map((o, i) => {
            const selected = o.value === value;
            return (
              <li
                key={`${i}:${o.value}`}
                id={`${id}-opt-${i}`}
                role="option"
                aria-selected={selected}
                className={`dd__item${i === active ? " dd__item--active" : ""}${selected ? " dd__item--selected" : ""}`}
                onPointerEnter={() => setActive(i)}
                onClick={() => choose(i)}
              >
                {o.label}
                {o.hint !== undefined && <span className="dd__hint">{o.hint}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
