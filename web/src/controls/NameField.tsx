// A text field for a name that is committed once: Enter or leaving the field
// hands the text over (Enter then the blur it causes count once); Escape puts
// the given value back and commits nothing.
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface NameFieldProps {
  value: string;
  onCommit: (text: string) => void;
  onCancel?: () => void;
  maxLength: number;
  ariaLabel: string;
  className: string;
  placeholder?: string;
  title?: string;
  autoFocus?: boolean;
  children?: ReactNode;
}

export function NameField({ value, onCommit, onCancel, maxLength, ariaLabel, className, placeholder, title, autoFocus }: NameFieldProps) {
  const [text, setText] = useState(value);
  const settled = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(value), [value]);
  useEffect(() => {
    if (autoFocus) input.current?.select();
  }, [autoFocus]);
  return (
    <input
      ref={input}
      className={className}
      type="text"
      value={text}
      maxLength={maxLength}
      aria-label={ariaLabel}
      placeholder={placeholder}
      title={title}
      autoFocus={autoFocus}
      spellCheck={false}
      onChange={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          settled.current = true;
          onCommit(text);
          setText(value);
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          settled.current = true;
          setText(value);
          onCancel?.();
          e.currentTarget.blur();
        }
      }}
      onBlur={() => {
        if (!settled.current) {
          onCommit(text);
          setText(value);
        }
        settled.current = false;
      }}
    />
  );
}
