// An on/off button.
export interface ToggleProps {
  label: string;
  value: boolean;
  onChange: (value: boolean) => void;
  warn?: boolean;
  title?: string;
  small?: boolean;
  disabled?: boolean;
}

export function Toggle({ label, value, onChange, warn = false, title, small = false, disabled }: ToggleProps) {
  return (
    <button
      type="button"
      className={`toggle${small ? " toggle--small" : ""}${value ? " toggle--on" : ""}${warn ? " toggle--warn" : ""}`}
      aria-pressed={value}
      title={title}
      disabled={disabled}
      onClick={() => onChange(!value)}
    >
      {label}
    </button>
  );
}
