// An on/off button.
export interface ToggleProps {
  label: string;
  value: boolean;
  onChange: (value: boolean) => void;
  warn?: boolean;
  title?: string;
}

export function Toggle({ label, value, onChange, warn = false, title }: ToggleProps) {
  return (
    <button
      type="button"
      className={`toggle${value ? " toggle--on" : ""}${warn ? " toggle--warn" : ""}`}
      aria-pressed={value}
      title={title}
      onClick={() => onChange(!value)}
    >
      {label}
    </button>
  );
}
